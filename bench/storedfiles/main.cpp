// Memory and time of rewriting a large stored file: each case writes its file, then adds one
// small report through the code the facilities use, and prints the file's size, how far the
// process's peak resident memory rose during that one rewrite and how long it took. Run by hand:
//   bench_storedfiles [--folder PATH] [--megabytes N]
#include "report/Report.h"
#include "report/ReportText.h"
#include "storage/ExceptionLogFile.h"
#include "storage/ExceptionLogFormat.h"
#include "storage/ReportFile.h"

#include "ProcessMemory.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace rozpakuj::errorreport;
namespace processMemory = rozpakuj::bench::processMemory;

namespace {

// Builds a small report with four header fields and a one-line call stack section; n goes into the
// callstack crc as eight zero-padded hex digits (n = 26 gives "$0000001a") and into the exception
// message, so each report differs.
Report small(int n) {
    return {{{QStringLiteral("date/time"), QStringLiteral("2026-12-13, 10:00:00:000")},
             {QStringLiteral("version"), QString()},
             {QStringLiteral("callstack crc"),
              QStringLiteral("$%1, $00000002, $00000003").arg(n, 8, 16, QChar(u'0'))},
             {QStringLiteral("exception message"), QStringLiteral("błąd %1").arg(n)}},
            {{QStringLiteral("call stack"), QStringLiteral("#0 main")}}};
}

// Returns about `bytes` characters as 100-character lines: 99 x's plus a newline, or plus one more
// x when oneLine is set so the text has no line break at all. The remainder of bytes / 100 is
// dropped, so 52428800 gives 524288 lines.
QString bigText(qint64 bytes, bool oneLine) {
    QString line(99, u'x');
    line += oneLine ? u'x' : u'\n';
    return line.repeated(bytes / 100);
}

void measure(const char* what, const QString& path, const std::function<bool()>& rewrite) {
    const double fileMb = QFileInfo(path).size() / 1048576.0;
    const qint64 before = processMemory::statusKb("VmRSS:");
    // The peak is reset after RSS is read, so VmHWM afterwards is the highest resident size
    // reached from here on; peak minus the earlier RSS is how far this rewrite alone raised
    // memory.
    processMemory::resetPeak();
    QElapsedTimer clock;
    clock.start();
    const bool ok = rewrite();
    const qint64 ms = clock.elapsed();
    const qint64 peak = processMemory::statusKb("VmHWM:");
    // kB are divided by 1024 to give MB; the ratio divides by at least 0.001 MB, so an empty file
    // does not divide by zero.
    std::printf("%-48s file %7.1f MB  peak rise %7.1f MB  (%.2f x file)  %6lld ms%s\n", what,
                fileMb, (peak - before) / 1024.0,
                (peak - before) / 1024.0 / std::max(fileMb, 0.001), static_cast<long long>(ms),
                ok ? "" : "  FAILED");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("folder"), QStringLiteral("work folder"), QStringLiteral("path")});
    parser.addOption({QStringLiteral("megabytes"), QStringLiteral("size of the large part"),
                      QStringLiteral("n"), QStringLiteral("50")});
    parser.process(app);
    // Made even when --folder is given, but only used as the work folder without that option; it
    // is removed with its contents when main returns.
    QTemporaryDir temp;
    const QString folder = parser.isSet(QStringLiteral("folder"))
                               ? parser.value(QStringLiteral("folder"))
                               : temp.path();
    QDir().mkpath(folder);
    // With the default 50 this is 52428800 bytes; a value that is not a number yields 0.
    const qint64 bytes = parser.value(QStringLiteral("megabytes")).toLongLong() * 1048576;

    for (const bool oneLine : {false, true}) {
        const QString path = folder + QStringLiteral("/bench.elf");
        QList<Report> reports;
        for (int i = 0; i < 31; ++i)
            reports << small(i);
        // The large text goes into one report at index 20 of the 31, not the first or the last.
        reports[20].sections.append({QStringLiteral("large"), bigText(bytes, oneLine)});
        {
            // The inner scope closes the file, flushing it, before ExceptionLogFile opens the same
            // path.
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(ExceptionLogFormat::serialize(reports));
        }
        // Frees the benchmark's own copy of the large text before the rewrite is measured.
        reports.clear();
        ExceptionLogFile log(path, QStringLiteral("bench"), {});
        measure(oneLine ? "exception log, large section on one line (kept)"
                        : "exception log, large section (kept)",
                path, [&] { return log.store(small(99), QString()).has_value(); });
        QFile::remove(path);
    }

    {
        // The usual large log: many small reports, of which the newest 31 stay.
        const QString path = folder + QStringLiteral("/bench.elf");
        {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(ExceptionLogFormat::Header.toByteArray() + '\n');
            // Appends small reports until the file holds at least `bytes`, so the number of
            // reports depends on the size of one serialized report.
            for (int n = 0; f.size() < bytes; ++n)
                f.write(ExceptionLogFormat::serializeReport(small(n)));
        }
        ExceptionLogFile log(path, QStringLiteral("bench"), {});
        measure("exception log, many reports (32 kept)", path,
                [&] { return log.store(small(99), QString()).has_value(); });
        QFile::remove(path);
    }

    for (const bool oneReport : {true, false}) {
        const QString path = folder + QStringLiteral("/raport_bledu.txt");
        {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            if (oneReport) {
                Report r = small(1);
                r.sections.append({QStringLiteral("large"), bigText(bytes, false)});
                // Each rendered report is followed by a blank line, written as CRLF CRLF.
                f.write(ReportText::render(r).toUtf8() + "\r\n\r\n");
            } else {
                const QByteArray one = ReportText::render(small(1)).toUtf8() + "\r\n\r\n";
                for (qint64 written = 0; written < bytes; written += one.size())
                    f.write(one);
            }
        }
        const ReportFile file(path, {});
        // Built before measure, so making the report is not part of the timed rewrite.
        Report added = small(2);
        measure(oneReport ? "report file, one large report (kept whole)"
                          : "report file, many reports (75000 bytes kept)",
                path, [&] { return file.write(added); });
        QFile::remove(path);
    }
    return 0;
}

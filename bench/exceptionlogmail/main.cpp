// Sending a large exception log through the exception log's own handling: a log of N MB
// (32 reports, the most it keeps) lies beside a stand-in executable, an error is handled and
// the user asks for the mail. Prints per run and as medians the time of the handling, the
// longest time the window's thread handled no events (a 5 ms timer keeps asking), how far the
// peak resident memory rose above the process's own, and how much went to the mail program.
// A stand-in `xdg-email` on PATH takes the mail. Run by hand:
//   bench_exceptionlogmail [--megabytes N] [--runs N]
#include "exceptionlog/ExceptionLog.h"
#include "settings/ExceptionLogSettings.h"
#include "storage/ExceptionLogFormat.h"

#include "ProcessMemory.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace rozpakuj::errorreport;
namespace processMemory = rozpakuj::bench::processMemory;

namespace {

// A log of `megabytes` in 32 reports, written one report at a time.
bool writeLog(const QString& path, qint64 megabytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(ExceptionLogFormat::Header.toByteArray() + '\n');
    constexpr int Reports = 32;
    const QString line = QStringLiteral("#12 TForm1::Button1Click(TObject*) w Unit1.cpp:42 ąę\n");
    const QString stack = line.repeated(int(megabytes * 1048576 / Reports / line.toUtf8().size()));
    for (int i = 0; i < Reports; ++i) {
        const Report report{
            {{QStringLiteral("date/time"), QStringLiteral("2026-12-01 10:00:00.000")},
             {QStringLiteral("exception message"), QStringLiteral("stary błąd %1").arg(i)}},
            {{QStringLiteral("call stack"), stack}}};
        if (file.write(ExceptionLogFormat::serializeReport(report)) < 0)
            return false;
    }
    return file.flush();
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("megabytes"), QStringLiteral("Size of the log."),
                      QStringLiteral("N"), QStringLiteral("193")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs."), QStringLiteral("N"),
                      QStringLiteral("5")});
    parser.process(app);
    const qint64 megabytes = parser.value(QStringLiteral("megabytes")).toLongLong();
    const int runs = parser.value(QStringLiteral("runs")).toInt();

    QTemporaryDir dir;
    // Everything the handling writes stays in here: working folder, data folder, the mail.
    qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("tmp"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    QDir(dir.path()).mkpath(QStringLiteral("tmp"));
    QDir(dir.path()).mkpath(QStringLiteral("bin"));
    const QString handedOver = dir.filePath(QStringLiteral("mail-bytes"));
    {
        QFile script(dir.filePath(QStringLiteral("bin/xdg-email")));
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nprintf '%s' \"$*\" | wc -c > '" + QFile::encodeName(handedOver) +
                     "'\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));

    const QString executable = dir.filePath(QStringLiteral("rozpakuj"));
    std::printf("log of %lld MB, mail bound %lld bytes\n", megabytes,
                static_cast<long long>(ExceptionLog::MailLogBound));
    QImage screenshot(1280, 1024, QImage::Format_RGB32);
    screenshot.fill(Qt::darkCyan);
    QList<double> times, stalls, peaks;
    for (int run = 1; run <= runs; ++run) {
        if (!writeLog(dir.filePath(QStringLiteral("rozpakuj.elf")), megabytes)) {
            std::fprintf(stderr, "cannot write the log\n");
            return 1;
        }
        ExceptionLogSettings settings = *ExceptionLogSettings::load();
        // The mail alone: storing the report rewrites the whole file (bench_storedfiles).
        settings.saveLogFile = false;
        ExceptionLog::Effects effects;
        effects.dialog = [](const ExceptionLogSettings&, const ExceptionLogDialogInput&) {
            return ExceptionLogDialogResult{ExceptionLogChoice::Send, false};
        };
        // Taken before the measurement, as the program holds it before the dialog.
        effects.screenshot = [&screenshot] { return screenshot; };
        effects.resultBox = [](const QString&, const QString&, bool) {};
        effects.now = [] { return QDateTime::currentDateTime(); };
        effects.terminate = [](int) {};
        effects.completeReport = [](const ReportSnapshot& snapshot, const ReportOptions&) {
            return Report{{{QStringLiteral("exception message"), snapshot.record.message}},
                          {{QStringLiteral("call stack"), QStringLiteral("#0 main")}}};
        };
        ExceptionLog log(settings, executable, effects);
        std::exception_ptr error;
        try {
            throw std::runtime_error("nowy błąd");
        } catch (...) {
            error = std::current_exception();
        }

        QElapsedTimer sinceTick;
        qint64 longestStall = 0;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
        const qint64 own = processMemory::statusKb("VmRSS:");
        processMemory::resetPeak();
        QElapsedTimer took;
        took.start();
        tick.start();
        sinceTick.start();
        // The handling runs from the event loop, as an event handler's error does.
        QTimer::singleShot(0, [&] {
            sinceTick.restart();
            log.handle(error);
            longestStall = std::max(longestStall, sinceTick.restart());
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
        const double ms = took.nsecsElapsed() / 1e6;
        const qint64 peak = processMemory::statusKb("VmHWM:") - own;
        QFile sent(handedOver);
        const QByteArray bytes = sent.open(QIODevice::ReadOnly) ? sent.readAll().trimmed() : "?";
        std::printf("run %d: %.0f ms, window waited at most %lld ms, peak +%.1f MB, %s bytes to "
                    "the mail program\n",
                    run, ms, static_cast<long long>(longestStall), peak / 1024.0,
                    bytes.constData());
        std::fflush(stdout);
        times << ms;
        stalls << double(longestStall);
        peaks << peak / 1024.0;
    }
    std::printf("median: %.0f ms, window waited at most %.0f ms, peak +%.1f MB over the "
                "process's own (bound %lld bytes)\n",
                median(times), median(stalls), median(peaks),
                static_cast<long long>(ExceptionLog::MailLogBound));
    return 0;
}

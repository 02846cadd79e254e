// Restore benchmarks, each a series of paired runs on one archive, printed as
// medians and the median of the pairs' ratios:
//   --mode path      our service client (the code the restore button runs,
//                    without a window) vs fbsvcmgr, both by path, on the
//                    engine --engine names;
//   --mode streamed  our client streaming the archive vs fbsvcmgr reading it
//                    from stdin, same server; our path restore beside them;
//   --mode embedded  the embedded engine (--engine child or in-process) with
//                    the progress figures vs without;
//   --mode gbak      the whole restore command in the engine child vs gbak -c
//                    on the embedded engine;
//   --mode archives  the whole restore command on --archive vs on --against
//                    (another archive, or this one compressed by gzip or zstd);
//   --mode stop      the whole restore command stopped at half the archive
//                    (as a close answered "Tak" stops it), on the engine child
//                    or streamed to the server (--engine): from the stop to
//                    the command's end, the partial database removed.
// Every mode also prints how much the program's peak memory grew.
#include "BenchArchive.h"
#include "EngineChild.h"
#include "HeadlessWindow.h"
#include "RestoreCommand.h"
#include "RestoreSettings.h"
#include "TRestoreService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <exception>
#include <functional>
#include <vector>

using namespace rozpakuj;
using namespace rozpakuj::bench;
using namespace std::chrono_literals;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Peak resident memory of this process so far, in kB.
qint64 peakMemoryKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
    }
    return -1;
}

// Seconds taken by `run`, or a negative figure when it failed.
double timed(const std::function<bool()>& run) {
    QElapsedTimer timer;
    timer.start();
    const bool ok = run();
    return ok ? double(timer.nsecsElapsed()) / 1e9 : -1;
}

struct Series {
    QString name;
    std::function<bool(const QString& target)> run;
    std::vector<double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Restore benchmarks (see bench/README.md)"));
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"),
                                        QStringLiteral("Rows in the archive."), QStringLiteral("n"),
                                        QStringLiteral("1000000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Paired runs."),
                                        QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption folderOption(
        QStringLiteral("folder"), QStringLiteral("Working folder (the archive is kept)."),
        QStringLiteral("path"), QStringLiteral("/var/tmp/rozpakuj-bench"));
    const QCommandLineOption modeOption(QStringLiteral("mode"),
                                        QStringLiteral("path, streamed or embedded."),
                                        QStringLiteral("mode"), QStringLiteral("path"));
    const QCommandLineOption engineOption(
        QStringLiteral("engine"),
        QStringLiteral("server (the local server, default); child (the embedded engine in the "
                       "engine child, as the program runs it); in-process (the embedded engine "
                       "inside this process). The streamed mode always uses the server; the "
                       "embedded mode takes the child for the server."),
        QStringLiteral("where"), QStringLiteral("server"));
    const QCommandLineOption oursOnlyOption(
        QStringLiteral("ours-only"),
        QStringLiteral("Only our first series (to time whole processes of two --engine values)."));
    const QCommandLineOption memoryOption(
        QStringLiteral("memory-only"),
        QStringLiteral("One run of our first series only, for its peak memory."));
    const QCommandLineOption indexesOption(
        QStringLiteral("indexes"),
        QStringLiteral("Indexes of the archive's table, 1 to 3 (default 1; 3 in the gbak mode)."),
        QStringLiteral("n"));
    const QCommandLineOption archiveOption(
        QStringLiteral("archive"),
        QStringLiteral("The archive to restore (default: the one made from --rows)."),
        QStringLiteral("path"));
    const QCommandLineOption againstOption(
        QStringLiteral("against"),
        QStringLiteral("The archives mode's second archive: a path, or gzip or zstd for the "
                       "first one compressed (made once beside it)."),
        QStringLiteral("archive"), QStringLiteral("gzip"));
    const QCommandLineOption toolsConfigOption(
        QStringLiteral("tools-config"),
        QStringLiteral("On the embedded engine, the configuration gbak and fbsvcmgr read: system "
                       "(default) or ours (the engine child's)."),
        QStringLiteral("which"), QStringLiteral("system"));
    parser.addOptions({rowsOption, runsOption, folderOption, modeOption, engineOption,
                       oursOnlyOption, memoryOption, indexesOption, archiveOption, againstOption,
                       toolsConfigOption});
    parser.process(app);

    QTextStream out(stdout);
    const QString mode = parser.value(modeOption);
    if (!QStringList{QStringLiteral("path"), QStringLiteral("streamed"), QStringLiteral("embedded"),
                     QStringLiteral("gbak"), QStringLiteral("archives"), QStringLiteral("stop")}
             .contains(mode)) {
        out << "unknown mode " << mode << "\n";
        return 2;
    }
    QString engine = parser.value(engineOption);
    if (engine != QLatin1String("server") && engine != QLatin1String("child") &&
        engine != QLatin1String("in-process")) {
        out << "unknown --engine " << engine << "\n";
        return 2;
    }
    if (mode == QLatin1String("streamed"))
        engine = QStringLiteral("server");
    else if (mode == QLatin1String("gbak") ||
             (mode == QLatin1String("embedded") && engine == QLatin1String("server")))
        engine = QStringLiteral("child");
    const int indexes = parser.isSet(indexesOption)     ? parser.value(indexesOption).toInt()
                        : mode == QLatin1String("gbak") ? 3
                                                        : 1;
    BenchArchive bench(parser.value(folderOption), parser.value(rowsOption).toInt(),
                       engine != QLatin1String("server"), indexes);
    if (!bench.prepare())
        return 1;
    if (parser.value(toolsConfigOption) == QLatin1String("ours") &&
        (engine == QLatin1String("server") || !bench.toolsReadEngineConfiguration())) {
        out << "--tools-config ours needs the embedded engine and a private lock folder\n";
        return 2;
    }
    const QString archive =
        parser.isSet(archiveOption) ? parser.value(archiveOption) : bench.archive();
    out << "archive " << archive << ", " << QFile(archive).size() << " bytes\n";
    QString against;
    if (mode == QLatin1String("archives")) {
        against = parser.value(againstOption);
        if (against == QLatin1String("gzip") || against == QLatin1String("zstd"))
            against = bench.compressed(against);
        if (against.isEmpty() || !QFile::exists(against)) {
            out << "no archive to time against\n";
            return 1;
        }
        out << "against " << against << ", " << QFile(against).size() << " bytes\n";
    }

    const QStringList login = RestoreSettings::read().params;
    TRestoreService service;
    service.setParams(login);
    if (mode == QLatin1String("streamed") ||
        (mode == QLatin1String("stop") && engine == QLatin1String("server"))) {
        // "localhost:service_mgr": the server, whatever the client's providers.
        service.setProtocol(TRestoreService::Protocol::Remote);
        service.setServerName(QStringLiteral("localhost"));
    }
    if (engine == QLatin1String("child"))
        service.setEngineChild(EngineChild::defaultExecutable());

    // From the start request to the end of the service's output, on an
    // attachment made beforehand.
    const auto ourRestore = [&](bool streamed) {
        return [&, streamed](const QString& target) {
            // The server form: the server opens the file by path.
            service.backupFile() =
                QStringList{streamed ? archive : QStringLiteral("localhost:") + archive};
            service.databaseName() = QStringList{target};
            try {
                service.setActive(true);
                service.serviceStart();
                return true;
            } catch (const std::exception& error) {
                out << "our restore failed: " << error.what() << "\n";
                return false;
            }
        };
    };
    // The whole restore command, as the button runs it, progress included or
    // not; a run counts only when it ends with the box of a finished restore.
    const auto ourCommand = [&](bool progress, const QString& from) {
        return [&, progress, from](const QString& target) {
            HeadlessWindow window(from, target);
            try {
                RestoreCommand::run(window, service,
                                    progress ? ProgressMeter::Timing{}
                                             : ProgressMeter::Timing{1000ms, 0ms});
            } catch (const std::exception& error) {
                out << "our restore of " << from << " failed: " << error.what() << "\n";
                return false;
            }
            if (!window.lastBox().contains(QStringLiteral("Zakończono"))) {
                out << "our restore of " << from << " ended with: " << window.lastBox() << "\n";
                return false;
            }
            return true;
        };
    };
    const auto fbsvcmgr = [&](bool fromStdin) {
        return [&, fromStdin](const QString& target) {
            // Plain "service_mgr" by path follows the configuration (--engine);
            // from stdin it is the server's.
            const QStringList arguments{fromStdin ? QStringLiteral("localhost:service_mgr")
                                                  : QStringLiteral("service_mgr"),
                                        QStringLiteral("-action_restore"),
                                        QStringLiteral("-bkp_file"),
                                        fromStdin ? QStringLiteral("stdin") : archive,
                                        QStringLiteral("-dbname"),
                                        target,
                                        QStringLiteral("-res_create")};
            return fromStdin ? bench.runToolFromFile(QStringLiteral("fbsvcmgr"), arguments, archive)
                             : bench.runTool(QStringLiteral("fbsvcmgr"), arguments);
        };
    };

    // gbak -c on the embedded engine, reading the configuration --tools-config names.
    const auto gbak = [&](const QString& target) {
        return bench.runTool(QStringLiteral("gbak"), {QStringLiteral("-c"), archive, target});
    };

    // The stop's figure, not the run's: from the stop to the command's end,
    // counted only when nothing is left at the target.
    const auto stoppedCommand = [&](const QString& target) {
        HeadlessWindow window(archive, target);
        window.stopAtPercent = 50;
        try {
            RestoreCommand::run(window, service);
        } catch (const std::exception& error) {
            out << "our stopped restore failed: " << error.what() << "\n";
            return -1.0;
        }
        const double seconds = double(window.sinceStop.nsecsElapsed()) / 1e9;
        if (!window.sinceStop.isValid() || !window.lastBox().isEmpty() ||
            QFileInfo::exists(target)) {
            out << "the stop left " << (QFileInfo::exists(target) ? target : window.lastBox())
                << "\n";
            return -1.0;
        }
        return seconds;
    };
    if (mode == QLatin1String("stop")) {
        std::vector<double> stops;
        const int runs = parser.value(runsOption).toInt();
        for (int run = 1; run <= runs; ++run) {
            const QString target = bench.target(QStringLiteral("stop-%1.fdb").arg(run));
            QFile::remove(target);
            const double seconds = stoppedCommand(target);
            QFile::remove(target);
            if (seconds < 0)
                return 1;
            stops.push_back(seconds);
            out << QStringLiteral("run %1: stop to end %2 s\n").arg(run).arg(seconds, 0, 'f', 3);
            out.flush();
        }
        out << QStringLiteral("median stop to end, %1: %2 s (goal <= 1)\n")
                   .arg(engine == QLatin1String("server") ? QStringLiteral("streamed to the server")
                                                          : QStringLiteral("engine child"))
                   .arg(median(stops), 0, 'f', 3);
        return 0;
    }

    std::vector<Series> series;
    QString goal;
    if (mode == QLatin1String("path")) {
        series = {{QStringLiteral("ours by path"), ourCommand(false, archive), {}},
                  {QStringLiteral("fbsvcmgr by path"), fbsvcmgr(false), {}}};
        goal = QStringLiteral("<= 1.03");
    } else if (mode == QLatin1String("streamed")) {
        series = {{QStringLiteral("ours streamed"), ourRestore(true), {}},
                  {QStringLiteral("fbsvcmgr from stdin"), fbsvcmgr(true), {}},
                  {QStringLiteral("ours by path"), ourRestore(false), {}}};
        goal = QStringLiteral("<= 1.05");
    } else if (mode == QLatin1String("embedded")) {
        series = {{QStringLiteral("embedded with progress"), ourCommand(true, archive), {}},
                  {QStringLiteral("embedded without progress"), ourCommand(false, archive), {}}};
        goal = QStringLiteral("<= 1.03");
    } else if (mode == QLatin1String("gbak")) {
        series = {{QStringLiteral("ours embedded"), ourCommand(true, archive), {}},
                  {QStringLiteral("gbak -c embedded"), gbak, {}}};
        goal = QStringLiteral("<= 0.80");
    } else {
        series = {{QStringLiteral("ours on ") + QFileInfo(archive).fileName(),
                   ourCommand(true, archive),
                   {}},
                  {QStringLiteral("ours on ") + QFileInfo(against).fileName(),
                   ourCommand(true, against),
                   {}}};
    }

    if (parser.isSet(memoryOption) || parser.isSet(oursOnlyOption))
        series.resize(1);
    const qint64 memoryBefore = peakMemoryKb();
    qint64 memoryAfterFirst = -1;
    const int runs = parser.isSet(memoryOption) ? 1 : parser.value(runsOption).toInt();
    // fbsvcmgr on the embedded engine sometimes crashes after a complete
    // restore (about one run in six here): a failed run drops its pair, and
    // the benchmark fails only when half the pairs are gone.
    int dropped = 0;
    for (int run = 1; run <= runs; ++run) {
        QString line = QStringLiteral("run %1:").arg(run);
        std::vector<double> pair;
        for (std::size_t i = 0; i < series.size(); ++i) {
            const QString target = bench.target(QStringLiteral("run-%1-%2.fdb").arg(run).arg(i));
            QFile::remove(target);
            const double seconds = timed([&] { return series[i].run(target); });
            QFile::remove(target);
            if (run == 1 && i == 0)
                memoryAfterFirst = peakMemoryKb();
            if (seconds < 0) {
                line += QStringLiteral(" %1 failed, pair dropped;").arg(series[i].name);
                break;
            }
            pair.push_back(seconds);
            line += QStringLiteral(" %1 %2 s;").arg(series[i].name).arg(seconds, 0, 'f', 3);
        }
        out << line << "\n";
        out.flush();
        if (pair.size() < series.size()) {
            if (2 * ++dropped >= runs)
                return 1;
            continue;
        }
        for (std::size_t i = 0; i < series.size(); ++i)
            series[i].seconds.push_back(pair[i]);
    }

    for (const Series& one : series)
        out << QStringLiteral("median %1: %2 s\n")
                   .arg(one.name)
                   .arg(median(one.seconds), 0, 'f', 3);
    for (std::size_t i = 1; i < series.size(); ++i) {
        std::vector<double> ratios;
        for (std::size_t run = 0; run < series[0].seconds.size(); ++run)
            ratios.push_back(series[0].seconds[run] / series[i].seconds[run]);
        out << QStringLiteral("median ratio %1 / %2: %3%4\n")
                   .arg(series[0].name, series[i].name)
                   .arg(median(ratios), 0, 'f', 3)
                   .arg(i == 1 && !goal.isEmpty() ? QStringLiteral(" (goal %1)").arg(goal)
                                                  : QString());
    }
    out << QStringLiteral("peak memory: %1 kB before, %2 kB after the first run of %3 "
                          "(growth %4 kB)\n")
               .arg(memoryBefore)
               .arg(memoryAfterFirst)
               .arg(series[0].name)
               .arg(memoryAfterFirst - memoryBefore);
    return 0;
}

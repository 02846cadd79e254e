// Restores one archive alternately through our service client (the code the
// restore button runs, without a window) and through fbsvcmgr, both on the
// same route to the same server, and prints the medians.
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
#include <QTextStream>

#include <algorithm>
#include <exception>
#include <vector>

using namespace rozpakuj;
using namespace rozpakuj::bench;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Restore benchmark: our client vs fbsvcmgr"));
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"),
                                        QStringLiteral("Rows in the archive."), QStringLiteral("n"),
                                        QStringLiteral("1000000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Runs of each route."), QStringLiteral("n"),
                                        QStringLiteral("5"));
    const QCommandLineOption folderOption(
        QStringLiteral("folder"), QStringLiteral("Working folder (the archive is kept)."),
        QStringLiteral("path"), QStringLiteral("/var/tmp/rozpakuj-bench"));
    const QCommandLineOption engineOption(
        QStringLiteral("engine"),
        QStringLiteral("server (the local server, default); child (the embedded engine in the "
                       "engine child, as the program runs it); in-process (the embedded engine "
                       "inside this process)."),
        QStringLiteral("where"), QStringLiteral("server"));
    const QCommandLineOption oursOnlyOption(
        QStringLiteral("ours-only"),
        QStringLiteral("Skip fbsvcmgr (to time whole processes of two --engine values)."));
    parser.addOptions({rowsOption, runsOption, folderOption, engineOption, oursOnlyOption});
    parser.process(app);

    QTextStream out(stdout);
    const QString engine = parser.value(engineOption);
    if (engine != QLatin1String("server") && engine != QLatin1String("child") &&
        engine != QLatin1String("in-process")) {
        out << "unknown --engine " << engine << "\n";
        return 2;
    }
    const bool oursOnly = parser.isSet(oursOnlyOption);
    BenchArchive bench(parser.value(folderOption), parser.value(rowsOption).toInt(),
                       engine != QLatin1String("server"));
    if (!bench.prepare())
        return 1;

    TRestoreService service;
    service.setParams(RestoreSettings::read().params);
    if (engine == QLatin1String("child"))
        service.setEngineChild(EngineChild::defaultExecutable());

    std::vector<double> ours;
    std::vector<double> theirs;
    const int runs = parser.value(runsOption).toInt();
    for (int run = 1; run <= runs; ++run) {
        const QString ourTarget = bench.target(QStringLiteral("ours-%1.fdb").arg(run));
        const QString theirTarget = bench.target(QStringLiteral("fbsvcmgr-%1.fdb").arg(run));
        QFile::remove(ourTarget);
        QFile::remove(theirTarget);

        HeadlessWindow window(bench.archive(), ourTarget);
        QElapsedTimer timer;
        timer.start();
        try {
            RestoreCommand::run(window, service);
        } catch (const std::exception& error) {
            out << "our restore failed: " << error.what() << "\n";
            return 1;
        }
        ours.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (oursOnly) {
            out << QStringLiteral("run %1: ours %2 s\n").arg(run).arg(ours.back(), 0, 'f', 3);
            QFile::remove(ourTarget);
            continue;
        }

        timer.start();
        if (!bench.runTool(QStringLiteral("fbsvcmgr"),
                           {QStringLiteral("service_mgr"), QStringLiteral("-action_restore"),
                            QStringLiteral("-bkp_file"), bench.archive(), QStringLiteral("-dbname"),
                            theirTarget, QStringLiteral("-res_create")})) {
            out << "fbsvcmgr failed\n";
            return 1;
        }
        theirs.push_back(double(timer.nsecsElapsed()) / 1e9);
        out << QStringLiteral("run %1: ours %2 s, fbsvcmgr %3 s\n")
                   .arg(run)
                   .arg(ours.back(), 0, 'f', 3)
                   .arg(theirs.back(), 0, 'f', 3);
        out.flush();
        QFile::remove(ourTarget);
        QFile::remove(theirTarget);
    }

    if (oursOnly) {
        out << QStringLiteral("median ours %1 s\n").arg(median(ours), 0, 'f', 3);
        return 0;
    }
    const double oursMedian = median(ours);
    const double theirsMedian = median(theirs);
    out << QStringLiteral("median ours %1 s, fbsvcmgr %2 s, ratio %3 (target <= 1.03)\n")
               .arg(oursMedian, 0, 'f', 3)
               .arg(theirsMedian, 0, 'f', 3)
               .arg(oursMedian / theirsMedian, 0, 'f', 3);
    return 0;
}

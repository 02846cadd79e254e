#include "collect/HardwareList.h"
#include "collect/ModuleList.h"
#include "collect/ProcessList.h"
#include "collect/SystemInfo.h"
#include "report/ReportBuilder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

using namespace rozpakuj::errorreport;

class TestSystemLists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modulesHoldTheExecutableAndLibc() {
        const auto modules = ModuleList::collect();
        QVERIFY(!modules.empty());
        const QString executable =
            QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        QCOMPARE(QFileInfo(modules.front().path).canonicalFilePath(), executable);

        const auto libc = std::find_if(modules.begin(), modules.end(), [](const auto& m) {
            return QFileInfo(m.path).fileName().startsWith(QStringLiteral("libc.so"));
        });
        QVERIFY(libc != modules.end());
        // The module spans its own code.
        const auto printfAddress = reinterpret_cast<std::uintptr_t>(&::getpid);
        QVERIFY(printfAddress >= libc->base && printfAddress < libc->base + libc->size);

        const QString text = ModuleList::text(modules);
        QVERIFY(text.contains(executable));
        QVERIFY(text.contains(libc->path));
        QCOMPARE(text.count(u'\n') + 1, qsizetype(modules.size()));
    }

    void processesHoldOurOwnPid() {
        const auto processes = ProcessList::collect();
        const auto self = std::find_if(processes.begin(), processes.end(),
                                       [](const auto& p) { return p.pid == getpid(); });
        QVERIFY(self != processes.end());
        QCOMPARE(self->name, QStringLiteral("tst_systemlists"));
        QVERIFY(self->program.contains(QStringLiteral("tst_systemlists")));
        QVERIFY(self->residentBytes > 0);
        QVERIFY(std::is_sorted(processes.begin(), processes.end(),
                               [](const auto& a, const auto& b) { return a.pid < b.pid; }));
        QVERIFY(ProcessList::text(processes).contains(
            QRegularExpression(QStringLiteral("^ *%1 .* tst_systemlists ").arg(getpid()),
                               QRegularExpression::MultilineOption)));
    }

    void otherProcessesArgumentsStayOut() {
        // Arguments may carry passwords; the list names programs only.
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("30.0417")});
        QVERIFY(child.waitForStarted());
        const QString text = ProcessList::text(ProcessList::collect());
        child.kill();
        child.waitForFinished();
        QVERIFY(text.contains(QStringLiteral("sleep")));
        QVERIFY(!text.contains(QStringLiteral("30.0417")));
    }

    void systemFieldsInOrderAndFilled() {
        const SystemInfo info = SystemInfo::collect();
        QStringList names;
        for (const auto& field : systemFields(info)) {
            names.append(field.name);
            QVERIFY2(!field.value.isEmpty(), qPrintable(field.name));
        }
        QCOMPARE(names, (QStringList{"computer name", "user name", "operating system",
                                     "command line", "executable", "current module", "processor",
                                     "memory", "system up time", "program up time"}));
        const QString executable =
            QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        QCOMPARE(info.executable, executable);
        // The reporting code is linked into the executable.
        QCOMPARE(info.currentModule, executable);
        QVERIFY(info.commandLine.contains(QStringLiteral("tst_systemlists")));
        QVERIFY(info.operatingSystem.contains(QStringLiteral("Linux")));
        QVERIFY(info.memory.contains(QStringLiteral("MB")));
        QVERIFY(QRegularExpression(QStringLiteral("^(\\d+ d )?\\d\\d:\\d\\d:\\d\\d$"))
                    .match(info.programUpTime)
                    .hasMatch());
    }

    // In a container the device manager mirrors only /sys, so the structure is
    // checked, not particular devices.
    void hardwareGroupedBySubsystem() {
        const HardwareList::Groups groups = HardwareList::collect();
        for (const auto& [subsystem, devices] : groups) {
            QVERIFY(std::find(HardwareList::subsystems().begin(), HardwareList::subsystems().end(),
                              subsystem) != HardwareList::subsystems().end());
            QVERIFY(!devices.empty());
        }
        const QString text = HardwareList::text(groups);
        if (groups.empty()) {
            QVERIFY(text.startsWith(u'('));
            return;
        }
        for (const QString& line : text.split(u'\n'))
            QVERIFY2(line.startsWith(QStringLiteral("  ")) || line.endsWith(u':'),
                     qPrintable(line));
    }

    void hardwareText() {
        const HardwareList::Groups groups = {
            {"net", {{"eth0", "Intel Corporation 82540EM"}, {"lo", ""}}},
            {"pci", {{"0000:00:02.0", "8086:1237"}}},
        };
        QCOMPARE(HardwareList::text(groups),
                 QStringLiteral("net:\n  eth0  Intel Corporation 82540EM\n  lo\n"
                                "pci:\n  0000:00:02.0  8086:1237"));
    }
};

QTEST_GUILESS_MAIN(TestSystemLists)
#include "tst_systemlists.moc"

/*
 * Tests the system lists an error report gathers: loaded modules with their build-ids, running
 * processes, system information fields and hardware grouped by subsystem. Each list is checked
 * against the live system (this executable, its libc, its own pid) and against fixed input. That
 * input is either records built in the test or the files under data/ that stand in for /proc and
 * /etc/os-release. Text output is compared exactly for the fixed input, while the live checks
 * mostly assert structure, since content varies between machines.
 */
#include "collect/HardwareList.h"
#include "collect/ModuleList.h"
#include "collect/ProcessList.h"
#include "collect/SystemInfo.h"
#include "report/ReportBuilder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/utsname.h>
#include <unistd.h>

using namespace rozpakuj::errorreport;

class TestSystemLists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modulesHoldTheExecutableAndLibc() {
        // The first module must be this executable, compared by canonical path so that links in
        // either path do not matter.
        const auto modules = ModuleList::collect();
        QVERIFY(!modules.empty());
        const QString executable =
            QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        QCOMPARE(QFileInfo(modules.front().path).canonicalFilePath(), executable);

        // libc is found by the start of its file name, whatever its folder or version suffix.
        const auto libc = std::find_if(modules.begin(), modules.end(), [](const auto& m) {
            return QFileInfo(m.path).fileName().startsWith(QStringLiteral("libc.so"));
        });
        QVERIFY(libc != modules.end());
        // The module spans its own code.
        const auto printfAddress = reinterpret_cast<std::uintptr_t>(&::getpid);
        QVERIFY(printfAddress >= libc->base && printfAddress < libc->base + libc->size);

        // Each with the build-id under which its debug information is found.
        QVERIFY(!modules.front().buildId.isEmpty());
        QVERIFY(!libc->buildId.isEmpty());
        // Each module takes one line, and a build-id follows the path after two spaces and
        // "build-id ".
        const QString text = ModuleList::text(modules);
        QVERIFY(text.contains(executable));
        QVERIFY(text.contains(libc->path + QStringLiteral("  build-id ") + libc->buildId));
        // n modules give n lines and so n - 1 newlines.
        QCOMPARE(text.count(u'\n') + 1, qsizetype(modules.size()));
    }

    // The build-id as the binary tools read it; nothing from a file that is
    // not a whole ELF file.
    void buildIdOfFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("this executable") << QStringLiteral("executable");
        QTest::newRow("a shared library (libc)") << QStringLiteral("libc");
        QTest::newRow("ELF header only") << QStringLiteral("header");
        QTest::newRow("not ELF") << QStringLiteral("text");
        QTest::newRow("empty file") << QStringLiteral("empty");
        QTest::newRow("missing file") << QStringLiteral("missing");
    }

    void buildIdOfFile() {
        QFETCH(QString, kind);
        // readelf supplies the expected value; without it the test is skipped, not failed.
        if (QStandardPaths::findExecutable(QStringLiteral("readelf")).isEmpty())
            QSKIP("readelf (binutils) is not installed");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString self = QCoreApplication::applicationFilePath();
        QString path = folder.filePath(QStringLiteral("file"));
        QFile file(path);
        // The executable and libc are read where they are. header copies this executable's first
        // 64 bytes, a whole ELF header with nothing after it. text writes a line that only looks
        // like a build-id, empty writes nothing, and missing creates no file.
        if (kind == u"executable") {
            path = self;
        } else if (kind == u"libc") {
            const auto modules = ModuleList::collect();
            const auto libc = std::find_if(modules.begin(), modules.end(), [](const auto& m) {
                return QFileInfo(m.path).fileName().startsWith(QStringLiteral("libc.so"));
            });
            QVERIFY(libc != modules.end());
            path = libc->path;
        } else if (kind == u"header") {
            QFile source(self);
            QVERIFY(source.open(QIODevice::ReadOnly) && file.open(QIODevice::WriteOnly));
            file.write(source.read(64));
            file.close();
        } else if (kind != u"missing") {
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == u"text")
                file.write("GNU build-id 0123456789abcdef\n");
            file.close();
        }
        // For header, text, empty and missing the expected build-id stays empty.
        QString expected;
        if (kind == u"executable" || kind == u"libc") {
            QProcess readelf;
            readelf.start(QStringLiteral("readelf"), {QStringLiteral("--notes"), path});
            QVERIFY(readelf.waitForFinished());
            // The expected value is the hex digits after "Build ID: " in readelf's notes output.
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]+)"))
                    .match(QString::fromLatin1(readelf.readAllStandardOutput()));
            QVERIFY(match.hasMatch());
            expected = match.captured(1);
        }
        QCOMPARE(ModuleList::buildIdOfFile(path), expected);
    }

    void processesHoldOurOwnPid() {
        // This process must appear with its short name, its program path and some resident memory,
        // and the list must be sorted by pid.
        const auto processes = ProcessList::collect();
        const auto self = std::find_if(processes.begin(), processes.end(),
                                       [](const auto& p) { return p.pid == getpid(); });
        QVERIFY(self != processes.end());
        QCOMPARE(self->name, QStringLiteral("tst_systemlists"));
        QVERIFY(self->program.contains(QStringLiteral("tst_systemlists")));
        QVERIFY(self->residentBytes > 0);
        QVERIFY(std::is_sorted(processes.begin(), processes.end(),
                               [](const auto& a, const auto& b) { return a.pid < b.pid; }));
        // In the text a process line starts with its right-aligned pid and has the name between
        // spaces further on.
        QVERIFY(ProcessList::text(processes).contains(
            QRegularExpression(QStringLiteral("^ *%1 .* tst_systemlists ").arg(getpid()),
                               QRegularExpression::MultilineOption)));
    }

    void otherProcessesArgumentsStayOut() {
        // Arguments may carry passwords; the list names programs only.
        QProcess child;
        // The argument is unlikely to appear anywhere else, so its absence from the text shows
        // that arguments are left out.
        child.start(QStringLiteral("sleep"), {QStringLiteral("30.0417")});
        QVERIFY(child.waitForStarted());
        const QString text = ProcessList::text(ProcessList::collect());
        // The list is taken while the child still runs; killing and waiting only clean up.
        child.kill();
        child.waitForFinished();
        QVERIFY(text.contains(QStringLiteral("sleep")));
        QVERIFY(!text.contains(QStringLiteral("30.0417")));
    }

    void systemFieldsInOrderAndFilled() {
        const SystemInfo info = SystemInfo::collect();
        QStringList names;
        // Every field must have a non-empty value, and the names must come in this fixed order.
        for (const auto& field : systemFields(info).all()) {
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
        // Program up time is hh:mm:ss, with an optional leading day count.
        QVERIFY(QRegularExpression(QStringLiteral("^(\\d+ d )?\\d\\d:\\d\\d:\\d\\d$"))
                    .match(info.programUpTime)
                    .hasMatch());
    }

    // In a container the device manager mirrors only /sys, so the structure is
    // checked, not particular devices.
    void hardwareGroupedBySubsystem() {
        const HardwareList::Groups groups = HardwareList::collect();
        // Every group must name a known subsystem and hold at least one device. An empty result is
        // allowed, and then the text is a note in parentheses.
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
        // Otherwise each line is either a "subsystem:" header ending in ':' or a device line
        // indented by two spaces.
        for (const QString& line : text.split(u'\n'))
            QVERIFY2(line.startsWith(QStringLiteral("  ")) || line.endsWith(u':'),
                     qPrintable(line));
    }

    // The checked-in fixture under data/ stands in for /etc/os-release and /proc.
    void systemInfoFromFixture() {
        // The operating system line joins the fixture's name and version with the kernel's
        // sysname, release and machine, and those come from the live uname.
        const SystemInfo info = SystemInfo::collect({.osRelease = QFINDTESTDATA("data/os-release"),
                                                     .procRoot = QFINDTESTDATA("data/proc")});
        utsname kernel{};
        QCOMPARE(uname(&kernel), 0);
        QCOMPARE(info.operatingSystem, QStringLiteral("Fixture OS 1.0 (test), %1 %2 %3")
                                           .arg(QString::fromLocal8Bit(kernel.sysname),
                                                QString::fromLocal8Bit(kernel.release),
                                                QString::fromLocal8Bit(kernel.machine)));
        // The processor model comes from the fixture, but the processor count comes from the live
        // system.
        QCOMPARE(info.processor, QStringLiteral("Fixture CPU @ 2.00GHz, %1 logical processors")
                                     .arg(sysconf(_SC_NPROCESSORS_ONLN)));
        QCOMPARE(info.memory, QStringLiteral("2000 MB total, 1500 MB available"));
        QCOMPARE(info.commandLine, QStringLiteral("rozpakuj --fixture"));
        QCOMPARE(info.systemUpTime, QStringLiteral("1 d 01:01:01"));
        // Started 6100 ticks after boot; a tick is 1/100 s on Linux.
        QCOMPARE(sysconf(_SC_CLK_TCK), 100L);
        // Program up time is system up time minus the start: 6100 ticks at 100 per second is 61 s,
        // and 1 d 01:01:01 is 90061 s, so 90061 - 61 = 90000 s = 1 d 01:00:00.
        QCOMPARE(info.programUpTime, QStringLiteral("1 d 01:00:00"));
    }

    void systemInfoWithoutItsFiles() {
        const SystemInfo info =
            SystemInfo::collect({.osRelease = QStringLiteral("/nonexistent/os-release"),
                                 .procRoot = QStringLiteral("/nonexistent")});
        // Each of these fields, when its file is missing, becomes "(unavailable)" instead of
        // failing.
        QCOMPARE(info.memory, QStringLiteral("(unavailable)"));
        QCOMPARE(info.commandLine, QStringLiteral("(unavailable)"));
        QCOMPARE(info.systemUpTime, QStringLiteral("(unavailable)"));
        QCOMPARE(info.programUpTime, QStringLiteral("(unavailable)"));
    }

    // Only numeric folders are processes; only the program of each is listed.
    void processesFromFixture() {
        // The expected KiB figures depend on the page size, so the test pins it at 4096 bytes. A
        // process without a program, such as the kworker, ends after its name.
        QCOMPARE(sysconf(_SC_PAGESIZE), 4096L);
        QCOMPARE(ProcessList::text(ProcessList::collect(QFINDTESTDATA("data/proc"))),
                 QStringLiteral("      1       100 KiB  init  /sbin/init\n"
                                "     42         0 KiB  kworker/0:1"));
    }

    // The loader's records: the unnamed first object is the executable; an
    // object without loaded segments is no module.
    void modulesFromLoaderRecords() {
        // The executable spans from its lowest segment start to the end of its highest:
        // 0x555555560000 + 0x1e000 - 0x555555554000 = 0x2a000. The unnamed first object takes the
        // path passed in, and the vdso, with no segments, is dropped.
        const std::vector<ModuleList::LoadedObject> objects = {
            {.name = "", .segments = {{0x555555554000, 0x1000}, {0x555555560000, 0x1e000}}},
            {.name = "linux-vdso.so.1", .segments = {}},
            {.name = "/lib/x86_64-linux-gnu/libc.so.6", .segments = {{0x7ffff7c00000, 0x1d0000}}},
        };
        QCOMPARE(ModuleList::text(ModuleList::modules(objects, "/usr/bin/rozpakuj")),
                 QStringLiteral("0x0000555555554000  0002a000  /usr/bin/rozpakuj\n"
                                "0x00007ffff7c00000  001d0000  /lib/x86_64-linux-gnu/libc.so.6"));
    }

    void moduleText() {
        // The base is printed as 0x and 16 hex digits and the size as 8. A module with no path
        // prints as "?", and "build-id" is appended only when one is present.
        const std::vector<ModuleList::Module> modules = {
            {.path = "/usr/bin/rozpakuj", .base = 0x555555554000, .size = 0x2a000},
            {.path = "", .base = 0x7ffff7fc1000, .size = 0x4000},
            {.path = "/lib/x86_64-linux-gnu/libc.so.6",
             .base = 0x7ffff7c00000,
             .size = 0x1d0000,
             .buildId = "2e5abcee94f3bcbed7bba094f341070a2585a2ba"},
        };
        QCOMPARE(ModuleList::text(modules),
                 QStringLiteral("0x0000555555554000  0002a000  /usr/bin/rozpakuj\n"
                                "0x00007ffff7fc1000  00004000  ?\n"
                                "0x00007ffff7c00000  001d0000  /lib/x86_64-linux-gnu/libc.so.6  "
                                "build-id 2e5abcee94f3bcbed7bba094f341070a2585a2ba"));
    }

    // The device manager's records, as libudev would give them.
    void hardwareFromRecords() {
        using R = HardwareList::DeviceRecord;
        // In the output, subsystems come in alphabetical order and devices are sorted by name
        // within each. The usb interface, the partition, the loop disk, the input event and the
        // sound control are all left out.
        const std::vector<R> records = {
            {.subsystem = "usb",
             .name = "1-1",
             .type = "usb_device",
             .properties = {{"ID_VENDOR_FROM_DATABASE", "Logitech, Inc."},
                            {"ID_MODEL_FROM_DATABASE", "Unifying Receiver"},
                            {"ID_VENDOR", "Logitech"}},
             .attributes = {{"manufacturer", "Logitech"}}},
            {.subsystem = "usb", .name = "1-1:1.0", .type = "usb_interface"},
            {.subsystem = "block",
             .name = "sda",
             .type = "disk",
             .attributes = {{"model", "QEMU HARDDISK"}}},
            {.subsystem = "block", .name = "sda1", .type = "partition"},
            {.subsystem = "block", .name = "loop0", .type = "disk"},
            {.subsystem = "pci",
             .name = "0000:00:03.0",
             .attributes = {{"vendor", "0x8086"}, {"device", "0x100e"}}},
            {.subsystem = "pci",
             .name = "0000:00:01.0",
             .properties = {{"ID_VENDOR", "Intel"}},
             .attributes = {{"product", "PIIX3"}}},
            {.subsystem = "input", .name = "input3", .attributes = {{"name", "Power Button"}}},
            {.subsystem = "input", .name = "event3"},
            {.subsystem = "sound", .name = "card0", .attributes = {{"name", "ignored"}}},
            {.subsystem = "sound", .name = "controlC0"},
            {.subsystem = "net", .name = "lo"},
        };
        // A description prefers the database vendor and model names, then a vendor property with a
        // product attribute, then the raw vendor:device attributes, as the two pci entries show.
        QCOMPARE(HardwareList::text(HardwareList::group(records)),
                 QStringLiteral("block:\n  sda  QEMU HARDDISK\n"
                                "input:\n  input3  Power Button\n"
                                "net:\n  lo\n"
                                "pci:\n  0000:00:01.0  Intel PIIX3\n  0000:00:03.0  0x8086:0x100e\n"
                                "sound:\n  card0  ignored\n"
                                "usb:\n  1-1  Logitech, Inc. Unifying Receiver"));
    }

    void hardwareText() {
        const HardwareList::Groups groups = {
            {"net", {{"eth0", "Intel Corporation 82540EM"}, {"lo", ""}}},
            {"pci", {{"0000:00:02.0", "8086:1237"}}},
        };
        // A device with an empty description is printed by its name alone, with no trailing
        // spaces.
        QCOMPARE(HardwareList::text(groups),
                 QStringLiteral("net:\n  eth0  Intel Corporation 82540EM\n  lo\n"
                                "pci:\n  0000:00:02.0  8086:1237"));
    }
};

QTEST_GUILESS_MAIN(TestSystemLists)
#include "tst_systemlists.moc"

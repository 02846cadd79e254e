/*
 * Tests the crash reporter against real exceptions thrown by ThrowingCode. Settings blocks are
 * made by editing lines of the compiled-in resource and loading them through CrashReporterInstall.
 * A CrashReportBuilder snapshots the caught exception inside the catch and completes a Report,
 * whose header, sections, stacks, registers and disassembly the tests then check. Other tests
 * cover the filter choice, the part-by-part telling of ReportBuilder::completeTelling, and
 * completion on a CompletionWorker into a shared CrashHandling. ParkedThread supplies named
 * threads that wait in a known frame, for the other-threads section.
 */
#include "ThrowingCode.h"
#include "core/Exception.h"
#include "crashreport/CompletionWorker.h"
#include "crashreport/CrashFilter.h"
#include "crashreport/CrashHandling.h"
#include "crashreport/CrashReportBuilder.h"
#include "crashreport/CrashReporterInstall.h"
#include "report/ReportBuilder.h"
#include "report/ReportText.h"
#include "settings/CrashReporterSettings.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace rozpakuj::errorreport;

namespace {

// A named thread that waits in parkThread() until the object goes.
class ParkedThread {
public:
    // The constructor returns only after the thread has set parked_, so a report taken right after
    // construction sees the thread waiting inside parkThread.
    explicit ParkedThread(const char* name) : name_(name) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return parked_; });
    }
    // released_ is set under the mutex before the notify, so the parked thread cannot check it and
    // then miss the wakeup. The join then waits for run to return.
    ~ParkedThread() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Q_DISABLE_COPY_MOVE(ParkedThread)

private:
    void run() {
        // Linux refuses names longer than 15 characters. The names used here are shorter, and the
        // other-threads test looks for them in quotes.
        pthread_setname_np(pthread_self(), name_);
        parkThread();
    }
    // Not inlined, so parkThread stays a frame of its own and its name shows in the thread's
    // stack.
    [[gnu::noinline]] void parkThread() {
        std::unique_lock lock(mutex_);
        parked_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }

    // Not copied, so it must outlive the thread. The tests pass string literals.
    const char* name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Both flags are guarded by mutex_ and only ever go from false to true.
    bool parked_ = false;
    bool released_ = false;
    std::thread thread_;
};

// Reads the settings resource as UTF-8 text. If it cannot be opened, the run stops.
QString compiledInBlock() {
    QFile resource(QString::fromLatin1(CrashReporterSettings::ResourcePath));
    if (!resource.open(QIODevice::ReadOnly))
        qFatal("the compiled-in crash reporter settings are missing");
    return QString::fromUtf8(resource.readAll());
}

// The compiled-in settings with some "Key=Value" lines changed.
CrashReporterSettings settings(const QStringList& changes = {}) {
    QString block = compiledInBlock();
    for (const QString& change : changes) {
        // The key is the text before the first '='. For example, "LimitDisAsm=0" gives
        // "LimitDisAsm".
        const QString key = change.section(u'=', 0, 0);
        // Replaces the whole line that starts with "Key=", in multiline mode. For example, the
        // compiled-in "LimitDisAsm=5" becomes "LimitDisAsm=0". A key that is not in the block
        // leaves the block unchanged.
        block.replace(QRegularExpression(QStringLiteral("^%1=.*$").arg(key),
                                         QRegularExpression::MultilineOption),
                      change);
    }
    QString why;
    // Loads the edited block the way the installer does. why holds the reason, and a failure stops
    // the run.
    const auto s = CrashReporterInstall::settings(block.toUtf8(), &why);
    if (!s)
        qFatal("changed settings do not load: %s", qPrintable(why));
    return *s;
}

// The report of a real failure, built as the crash reporter builds it.
Report reportOfFailure(const CrashReporterSettings& s) {
    // Version "1.0.0" ends up in the "version" header field.
    const CrashReportBuilder builder(s, QStringLiteral("1.0.0"));
    try {
        // The Polish letters check that non-ASCII text reaches the "exception message" field
        // unchanged.
        crashtest::failAtFirstPlace(QStringLiteral("Zażółć gęślą jaźń"));
    } catch (...) {
        // The snapshot must be taken inside the catch, while std::current_exception still names
        // the exception.
        return builder.complete(builder.snapshot(std::current_exception()));
    }
    // failAtFirstPlace is declared noreturn, so only the catch returns a report.
    return {};
}

QStringList headerLines(const QString& text) {
    // Takes the text before the first blank line (CRLF CRLF) and splits it at CRLF. For example,
    // "a: 1\r\nb: 2\r\n\r\nrest" gives "a: 1" and "b: 2".
    return text.section(QStringLiteral("\r\n\r\n"), 0, 0).split(QStringLiteral("\r\n"));
}

QStringList sectionTitles(const Report& report) {
    QStringList titles;
    for (const ReportSection& section : report.sections)
        titles << section.title;
    return titles;
}

} // namespace

// Builds reports from real exceptions and checks their settings, filter, header, sections and
// completion.
class TestCrashReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row replaces the line "from" with "to". "*" empties the whole block, and an empty
    // "from" keeps the block as compiled in.
    void installedOnlyWithAValidEnabledBlock_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("installed");
        QTest::newRow("as compiled in") << QString() << QString() << true;
        QTest::newRow("disabled") << "Enabled=true"
                                  << "Enabled=false" << false;
        // The line is emptied, so the key is missing and the whole block is refused.
        QTest::newRow("known key missing") << "LimitDisAsm=5" << QString() << false;
        // A non-numeric value for a numeric key is refused.
        QTest::newRow("wrong type") << "LimitDisAsm=5"
                                    << "LimitDisAsm=pięć" << false;
        // An appended unknown key is ignored, and the block still loads.
        QTest::newRow("unknown key ignored") << "LimitDisAsm=5"
                                             << "LimitDisAsm=5\nNowy=1" << true;
        QTest::newRow("no block") << "*" << QString() << false;
    }
    void installedOnlyWithAValidEnabledBlock() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, installed);
        QString block = compiledInBlock();
        if (from == u"*")
            block.clear();
        else if (!from.isEmpty()) {
            // The line must exist as given. Otherwise replace would change nothing and the row
            // would pass without testing anything.
            QVERIFY(block.contains(from + u'\n'));
            block.replace(from + u'\n', to + u'\n');
        }
        QString why;
        const auto s = CrashReporterInstall::settings(block.toUtf8(), &why);
        QCOMPARE(s.has_value(), installed);
        // why is empty exactly when the block loads.
        QCOMPARE(why.isEmpty(), installed);
        // For the unchanged block, the overload without arguments must also give settings.
        if (from.isEmpty())
            QCOMPARE(CrashReporterInstall::settings().has_value(), true);
    }

    // classChain is the exception's class followed by its ancestors. f2Classes is set as the
    // second filter's class list.
    void filterChoice_data() {
        QTest::addColumn<QStringList>("classChain");
        QTest::addColumn<QString>("f2Classes");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("noReport");
        QTest::addColumn<qint64>("showConfig");
        const auto f1 = int(CrashFilter::Source::Filter1);
        const auto f2 = int(CrashFilter::Source::Filter2);
        const auto gn = int(CrashFilter::Source::General);
        // With the compiled-in settings, the first filter covers EDBEditError: no report, and
        // showConfig 3.
        QTest::newRow("edit error")
            << QStringList{"EDBEditError", "Exception"} << QString() << f1 << true << qint64(3);
        // The first filter matches on an ancestor in the chain, not only on the class itself.
        QTest::newRow("descendant of the edit error")
            << QStringList{"EMaskError", "EDBEditError", "Exception"} << QString() << f1 << true
            << qint64(3);
        QTest::newRow("database error")
            << QStringList{"EDatabaseError", "Exception"} << QString() << gn << false << qint64(0);
        QTest::newRow("empty second list matches nothing")
            << QStringList{"Exception"} << QString() << gn << false << qint64(0);
        // Names are comma-separated, and blanks around them are ignored.
        QTest::newRow("second list, blanks around names")
            << QStringList{"EOSError", "Exception"} << " EFoo , EOSError" << f2 << false
            << qint64(0);
        // When both filters match, the first filter is chosen.
        QTest::newRow("first filter wins") << QStringList{"EDBEditError", "Exception"}
                                           << "EDBEditError" << f1 << true << qint64(3);
        // Matching is on whole names: "EOSErrorX" does not match "EOSError".
        QTest::newRow("part of a name is no match")
            << QStringList{"EOSErrorX"} << "EOSError" << gn << false << qint64(0);
    }
    void filterChoice() {
        QFETCH(QStringList, classChain);
        QFETCH(QString, f2Classes);
        QFETCH(int, source);
        QFETCH(bool, noReport);
        QFETCH(qint64, showConfig);
        CrashReporterSettings s = settings();
        s.F2Classes = f2Classes;
        const CrashFilter filter = CrashFilter::choose(s, classChain);
        QCOMPARE(int(filter.source), source);
        QCOMPARE(filter.noReport, noReport);
        // noScreenshot follows noReport in every row.
        QCOMPARE(filter.noScreenshot, noReport);
        QCOMPARE(filter.showConfig, showConfig);
    }

    void headerIsPaddedAndInOrder() {
        const Report built = reportOfFailure(settings());
        const Report report = CrashReportBuilder::withAssistantEntries(
            built, {.contactName = QStringLiteral("Jan Kowalski"),
                    .contactEmail = QStringLiteral("jan@example.invalid"),
                    .details = QStringLiteral("kliknąłem „Rozpakuj”\ni nic")});
        const QString text = ReportText::render(report);
        const QStringList lines = headerLines(text);

        QStringList names;
        // The check below expects the longest name to be the 21-character contact name, ahead of
        // "E-mail do kontaktów" with 19.
        qsizetype width = 0;
        for (const ReportField& field : report.fields) {
            names << field.name;
            width = std::max(width, field.name.size());
        }
        QCOMPARE(width, QStringLiteral("Nazwisko do kontaktów").size());
        const QStringList expected = {"date/time",
                                      "computer name",
                                      "user name",
                                      "operating system",
                                      "command line",
                                      "executable",
                                      "current module",
                                      "version",
                                      "callstack crc",
                                      "exception class",
                                      "exception message",
                                      "Nazwisko do kontaktów",
                                      "E-mail do kontaktów",
                                      "exception address",
                                      "exception thread",
                                      "processor",
                                      "memory",
                                      "system up time",
                                      "program up time"};
        QStringList named = names;
        // Only the expected names are kept, so other fields may sit between them, but the listed
        // ones must come in this order.
        named.removeIf([&](const QString& n) { return !expected.contains(n); });
        QCOMPARE(named, expected);
        QCOMPARE(names.constFirst(), QStringLiteral("date/time"));
        QVERIFY(!names.contains(QStringLiteral("count")));
        // Every header line has its ": " in the same column.
        for (const QString& line : lines) {
            // A line starting with a blank continues a value that spans several lines, so it has
            // no name column.
            if (line.startsWith(u' '))
                continue; // continuation of a value spanning several lines
            // ": " at index width means each name is padded to the widest. For example, "version"
            // (7 characters) is followed by 14 blanks, then ": ".
            QVERIFY2(line.indexOf(QStringLiteral(": ")) == width, qPrintable(line));
        }
        // The format is four-digit year, month and day, a comma and blank, then hours, minutes,
        // seconds and milliseconds.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^\\d{4}-\\d{2}-\\d{2}, \\d{2}:\\d{2}:\\d{2}\\.\\d{3}$"))
                     .match(report.field(QStringLiteral("date/time")))
                     .hasMatch(),
                 qPrintable(report.field(QStringLiteral("date/time"))));
        // Three 8-digit uppercase hex values, each with a "$" prefix, separated by ", ".
        QVERIFY2(QRegularExpression(QStringLiteral("^(\\$[0-9A-F]{8}, ){2}\\$[0-9A-F]{8}$"))
                     .match(report.field(QStringLiteral("callstack crc")))
                     .hasMatch(),
                 qPrintable(report.field(QStringLiteral("callstack crc"))));
        // startsWith, because the class field may carry more after the class name.
        QVERIFY(report.field(QStringLiteral("exception class")).startsWith(u"EDatabaseError"));
        QCOMPARE(report.field(QStringLiteral("exception message")),
                 QStringLiteral("Zażółć gęślą jaźń"));
        QCOMPARE(report.field(QStringLiteral("version")), QStringLiteral("1.0.0"));
        // The details are the last section; the built report had no such section.
        QVERIFY(!built.section(QStringLiteral("szczegóły błędu")));
        QCOMPARE(report.sections.constLast().title, QStringLiteral("szczegóły błędu"));
        // A section renders as its title and a colon, then CRLF and the text, with the text's own
        // "\n" turned into CRLF.
        QVERIFY(text.contains(QStringLiteral("\r\n\r\nszczegóły błędu:\r\nkliknąłem „Rozpakuj”\r\n"
                                             "i nic")));
    }

    void contactFieldsOnlyWhenGiven_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QStringList>("added");
        QTest::newRow("nothing") << QString() << QString() << QStringList{};
        QTest::newRow("address only")
            << QString() << "a@b.invalid" << QStringList{"E-mail do kontaktów"};
        QTest::newRow("both") << "Jan"
                              << "a@b.invalid"
                              << QStringList{"Nazwisko do kontaktów", "E-mail do kontaktów"};
    }
    // Contact fields go after "exception message" and before the rest, name before e-mail. An
    // empty value adds no field.
    void contactFieldsOnlyWhenGiven() {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QStringList, added);
        const Report base{
            {{"exception class", "EOSError"}, {"exception message", "m"}, {"processor", "x86_64"}},
            {{"call stack", "#0"}}};
        const Report report = CrashReportBuilder::withAssistantEntries(
            base, {.contactName = name, .contactEmail = email, .details = {}});
        QStringList names;
        for (const ReportField& f : report.fields)
            names << f.name;
        const QStringList expected =
            QStringList{"exception class", "exception message"} + added + QStringList{"processor"};
        QCOMPARE(names, expected);
        // With empty details, no section is added.
        QCOMPARE(report.sections, base.sections);
    }

    // Each row changes one key. Plugins lists plugin sections separated by '|', and each plugin
    // left out drops its section.
    void sectionsFollowTheSettings_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("titles");
        const QStringList all = {"call stack", "other threads", "modules",    "processes",
                                 "hardware",   "cpu registers", "stack dump", "disassembling"};
        auto without = [&](const QStringList& gone) {
            QStringList t = all;
            for (const QString& g : gone)
                t.removeAll(g);
            return t;
        };
        QTest::newRow("as compiled in") << QString() << all;
        QTest::newRow("modules only") << "Plugins=modules" << without({"processes", "hardware"});
        QTest::newRow("hardware and processes")
            << "Plugins=hardware|processes" << without({"modules"});
        // An empty Plugins value drops all three plugin sections.
        QTest::newRow("no plugins") << "Plugins=" << without({"modules", "processes", "hardware"});
        QTest::newRow("no threads") << "ListThreads=false" << without({"other threads"});
        QTest::newRow("no registers") << "CpuRegs=false" << without({"cpu registers"});
        QTest::newRow("no stack dump") << "StackDump=false" << without({"stack dump"});
        QTest::newRow("no disassembly") << "ShowDisAsm=false" << without({"disassembling"});
    }
    void sectionsFollowTheSettings() {
        QFETCH(QString, change);
        QFETCH(QStringList, titles);
        const Report report =
            reportOfFailure(settings(change.isEmpty() ? QStringList{} : QStringList{change}));
        QCOMPARE(sectionTitles(report), titles);
        // The own stack names the throwing function, which is why that function is not inlined.
        QVERIFY(report.section(QStringLiteral("call stack"))->text.contains(u"failAtFirstPlace"));
    }

    void otherThreadsStacksArePresent() {
        ParkedThread first("crash-first");
        ParkedThread second("crash-second");
        const Report report = reportOfFailure(settings());
        const ReportSection* others = report.section(QStringLiteral("other threads"));
        QVERIFY(others != nullptr);
        for (const char* name : {"crash-first", "crash-second"}) {
            // A thread's heading holds its name in double quotes.
            const qsizetype at = others->text.indexOf(QStringLiteral("\"%1\"").arg(name));
            QVERIFY2(at >= 0, qPrintable(others->text));
            // The thread's own stack follows its heading, down to where it waits.
            const QString thread = others->text.mid(at).section(QStringLiteral("\n\n"), 0, 0);
            QVERIFY2(thread.contains(QStringLiteral("ParkedThread::parkThread()")),
                     qPrintable(thread));
        }
        // The failing thread is not listed among the others.
        QVERIFY(!others->text.contains(QStringLiteral("thread %1 ").arg(gettid())));
    }

    // 5 is the compiled-in limit, and 0 lists the whole function.
    void disassemblyIsCutAroundTheFailingCall_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("as compiled in: 5") << 5;
        QTest::newRow("whole function") << 0;
    }
    void disassemblyIsCutAroundTheFailingCall() {
        QFETCH(int, limit);
        // The empty Plugins value skips the plugin sections, which the listing does not need.
        const Report report = reportOfFailure(
            settings({QStringLiteral("LimitDisAsm=%1").arg(limit), QStringLiteral("Plugins=")}));
        const ReportSection* listing = report.section(QStringLiteral("disassembling"));
        QVERIFY(listing != nullptr);
        const QStringList lines = listing->text.split(u'\n');
        QVERIFY2(lines.constFirst().contains(QStringLiteral("failAtFirstPlace")),
                 qPrintable(listing->text));
        // Exactly one line carries the '>' marker, and it must be a call.
        const QStringList marked = lines.filter(QRegularExpression(QStringLiteral("^>")));
        QCOMPARE(marked.size(), 1);
        QVERIFY2(marked.constFirst().contains(QStringLiteral("call")), qPrintable(listing->text));
        // Instruction lines start with the marker or a blank, then a hex address. Other lines,
        // such as "[...]", are not counted.
        const QStringList instructions =
            lines.filter(QRegularExpression(QStringLiteral("^[> ] *0x[0-9a-f]+")));
        if (limit > 0) {
            QVERIFY2(lines.contains(QStringLiteral("[...]")), qPrintable(listing->text));
            // Up to limit instructions on each side of the marked one plus the marked one itself.
            // For a limit of 5 that is at most 11, and "[...]" shows where the listing was cut.
            QVERIFY2(instructions.size() <= 2 * limit + 1, qPrintable(listing->text));
        } else {
            QVERIFY2(!lines.contains(QStringLiteral("[...]")), qPrintable(listing->text));
            // The whole function must be longer than the 11 lines a limit of 5 allows, so the
            // other row really cuts something.
            QVERIFY2(instructions.size() > 11, qPrintable(listing->text));
        }
    }

    // Registers, stack dump, the listing's marker and "exception address"
    // describe one frame: the one the report names as the place, past the
    // exception's constructors and a helper that raised it for its caller.
    void registersDescribeTheExceptionsPlace_data() {
        // how picks the thrower: 0 throws directly, 1 goes through an exception constructor of its
        // own, 2 goes through the raising helper.
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("function");
        QTest::newRow("raised where it is made") << 0 << "failAtFirstPlace";
        QTest::newRow("class with a constructor of its own") << 1 << "failWithOwnConstructor";
        QTest::newRow("raised on the caller's behalf") << 2 << "failThroughARaiser";
    }
    void registersDescribeTheExceptionsPlace() {
        QFETCH(int, how);
        QFETCH(QString, function);
        const CrashReportBuilder builder(settings(), QStringLiteral("1.0.0"));
        Report report;
        try {
            const QString message = QStringLiteral("w jednym miejscu");
            how == 0   ? crashtest::failAtFirstPlace(message)
            : how == 1 ? crashtest::failWithOwnConstructor(message)
                       : crashtest::failThroughARaiser(message);
        } catch (...) {
            report = builder.complete(builder.snapshot(std::current_exception()));
        }
        // mid(2) drops the field's two-character prefix, leaving the digits that the first frame
        // shows after "0x".
        const QString place = report.field(QStringLiteral("exception address")).mid(2);
        QVERIFY(!place.isEmpty());
        const ReportSection* stack = report.section(QStringLiteral("call stack"));
        QVERIFY(stack);
        const QString firstFrame = stack->text.section(u'\n', 1, 1);
        QVERIFY2(firstFrame.startsWith(QStringLiteral("0x") + place) &&
                     firstFrame.contains(function),
                 qPrintable(stack->text));

        const ReportSection* registers = report.section(QStringLiteral("cpu registers"));
        QVERIFY(registers);
        const auto value = [&](const QString& name) {
            // Captures the 16 hex digits after "NAME = ". A missing register gives an empty
            // string, so the comparison fails.
            return QRegularExpression(QStringLiteral("\\b%1 = ([0-9a-f]{16})").arg(name))
                .match(registers->text)
                .captured(1);
        };
        // RIP equals the reported address, so the registers belong to the named function's frame,
        // not to the constructor or the helper.
        QCOMPARE(value(QStringLiteral("RIP")), place);
        const ReportSection* dump = report.section(QStringLiteral("stack dump"));
        QVERIFY(dump);
        // The dump's first 16 characters are the RSP value, so it starts at that frame's stack
        // pointer.
        QCOMPARE(dump->text.left(16), value(QStringLiteral("RSP")));
        const ReportSection* listing = report.section(QStringLiteral("disassembling"));
        QVERIFY(listing);
        const QStringList lines = listing->text.split(u'\n');
        const auto marked = std::find_if(lines.begin(), lines.end(),
                                         [](const QString& l) { return l.startsWith(u'>'); });
        QVERIFY2(marked != lines.end() && marked->contains(QStringLiteral("call")),
                 qPrintable(listing->text));
        // The marked call returns to the place: its function is the place's.
        QVERIFY2(listing->text.contains(function), qPrintable(listing->text));
    }

    // The report is told part by part as it is completed: the header first,
    // before any symbol is read, then the same report with one more part
    // each time, and the last word is the complete report.
    void reportIsToldPartByPart() {
        const CrashReportBuilder builder(settings(), QStringLiteral("1.0.0"));
        ReportSnapshot snapshot;
        try {
            crashtest::failAtFirstPlace(QStringLiteral("po kawałku"));
        } catch (...) {
            snapshot = builder.snapshot(std::current_exception());
        }
        QList<Report> told;
        // completeTelling calls the callback with each partial report and returns the complete
        // one.
        const Report whole = ReportBuilder::completeTelling(
            snapshot, builder.options(), [&](const Report& soFar) { told.append(soFar); });
        QVERIFY(told.size() >= 3);
        const Report& header = told.constFirst();
        // The first telling has only the header.
        QVERIFY(header.sections.isEmpty());
        QCOMPARE(header.field(QStringLiteral("exception message")), QStringLiteral("po kawałku"));
        // Null, not just empty: the checksum field is absent from the first telling.
        QVERIFY(header.field(QStringLiteral("callstack crc")).isNull());
        // From the second telling on, the header fields are final.
        QCOMPARE(told[1].fields, whole.fields);
        for (qsizetype i = 1; i < told.size(); ++i) {
            // Each telling adds a section, except the second, which may only complete the header.
            QVERIFY(told[i].sections.size() > told[i - 1].sections.size() || i == 1);
            // Each telling's sections are a prefix of the final sections, so nothing told earlier
            // is changed later.
            QCOMPARE(told[i].sections, whole.sections.mid(0, told[i].sections.size()));
        }
        // Every part but the last is told; the complete report is the result.
        QCOMPARE(told.constLast().sections.size(), whole.sections.size() - 1);
    }

    void reportIsCompletedOnAWorkerThread() {
        CompletionWorker worker;
        auto report = std::make_shared<CrashHandling>();
        QCOMPARE(report->state(), CrashReportState::NotBuilt);
        QVERIFY(!report->currentReport());
        std::promise<void> go;
        std::shared_future<void> released = go.get_future().share();
        // The completion function ignores progress and blocks until go is set, so the Completing
        // state can be seen first.
        worker.complete(report, [released](const ReportBuilder::Progress&) {
            released.wait();
            return Report{{{QStringLiteral("date/time"), QStringLiteral("x")}}, {}};
        });
        QCOMPARE(report->state(), CrashReportState::Completing);
        // Entries given while the report is still being completed must still reach the complete
        // report.
        report->setAssistantEntries(
            {.contactName = {}, .contactEmail = {}, .details = QStringLiteral("opis")});
        go.set_value();
        const auto current = report->currentReport(); // waits for the worker
        QVERIFY(current);
        QCOMPARE(report->state(), CrashReportState::Complete);
        QCOMPARE(current->field(QStringLiteral("date/time")), QStringLiteral("x"));
        // The details section comes from the entries, since the returned report had no sections.
        QVERIFY(current->section(QStringLiteral("szczegóły błędu")));
    }

    void filterWithoutReportBuildsNothing() {
        const CrashReporterSettings s = settings();
        CompletionWorker worker;
        auto report = std::make_shared<CrashHandling>(
            CrashFilter::choose(s, {QStringLiteral("EDBEditError")}));
        try {
            throw rozpakuj::EDBEditError(QStringLiteral("zła wartość"));
        } catch (...) {
            const CrashReportBuilder builder(s);
            builder.completeOn(worker, builder.snapshot(std::current_exception()), report);
        }
        // Nothing is built: the state stays NotBuilt, and there is no text.
        QCOMPARE(report->state(), CrashReportState::NotBuilt);
        QVERIFY(!report->currentText());
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestCrashReport)
#include "tst_crashreport.moc"

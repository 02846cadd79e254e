/*
 * ExceptionRecord::fromException turns a caught std::exception_ptr into a report, and these tests
 * check that report: the class chain and message, the stack and where it was taken, the thread and
 * time, and the throw site's registers and stack memory. ThrowHook::install() runs in
 * initTestCase, before any data function throws, because the throw-site stacks of exceptions
 * outside the Exception hierarchy come from the hook. The hook's records are checked to be kept
 * per thrown object and per thread. The throwing helpers are noinline and store the line of their
 * throw statement, so the symbolised top frame can be compared with a real source line.
 * CallStackText's line format and its constructor trimming are also tested on hand-built
 * SymbolInfo values.
 */
#include "capture/ExceptionRecord.h"
#include "capture/ThrowHook.h"
#include "collect/CallStackText.h"
#include "collect/Symbolizer.h"
#include "core/Exception.h"

#include <QTest>

#include <cstring>
#include <optional>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace rozpakuj;
using namespace rozpakuj::errorreport;

namespace {

// Deriving from Exception gives this class StackOrigin::Creation, a stack taken when the object is
// made, and CallStackText drops its constructor frames from the top.
class TestError : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(TestError, Exception)
public:
    // Kept out of line so that its frame sits on top of the captured stack,
    // as a real derived constructor's does.
    [[gnu::noinline]] explicit TestError(QString message) : Exception(std::move(message)) {}
};

// Outside the Exception hierarchy but derived from a standard class, so its chain must begin with
// its own anonymous-namespace name.
struct ForeignError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Each is set by its helper just before the throw to __LINE__ + 1, the throw statement's line, and
// stays 0 until that helper runs.
int ownThrowLine = 0;
int stdThrowLine = 0;

// noinline keeps each helper as its own frame, so the top of the stack can name it.
[[gnu::noinline]] void throwOwn() {
    ownThrowLine = __LINE__ + 1;
    throw TestError(QStringLiteral("own failure"));
}

[[gnu::noinline]] void throwStd() {
    stdThrowLine = __LINE__ + 1;
    throw std::runtime_error("std failure");
}

int readBeyondLine = 0;

// at() with index size() is always out of range, so libstdc++ itself throws std::out_of_range,
// inside the library and not in this file.
[[gnu::noinline]] int readBeyond(const std::vector<int>& values) {
    readBeyondLine = __LINE__ + 1;
    return values.at(values.size());
}

// A thrown non-class value has no class chain and no what() text.
[[gnu::noinline]] void throwInt() {
    throw 42;
}

// Runs f and returns what it threw as an exception_ptr, or a null pointer when f returns normally;
// both the throw and the catch finish before the pointer is returned.
template <typename F> std::exception_ptr caught(F&& f) {
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// Symbolises the record's stack as CallStackText presents an exception's stack, using the shared
// Symbolizer.
std::vector<SymbolInfo> stackOf(const ExceptionRecord& record) {
    return CallStackText::exceptionStack(record, Symbolizer::shared());
}

// Substring match, because symbolised names carry namespaces, classes and parameter lists.
bool anyFunctionContains(const std::vector<SymbolInfo>& frames, const QString& name) {
    for (const SymbolInfo& frame : frames)
        if (frame.function.contains(name))
            return true;
    return false;
}

} // namespace

// Lets exception_ptr and SymbolInfo serve as QTest data column types.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(rozpakuj::errorreport::SymbolInfo)

class TestExceptionRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // initTestCase runs before every data function, and the data functions throw, so the hook is
    // in place for every throw in these tests.
    void initTestCase() { QVERIFY(ThrowHook::install()); }

    // Each row's exception is thrown while this data function runs, before the test body reads it.
    void classChainAndMessage_data() {
        QTest::addColumn<std::exception_ptr>("exception");
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<QString>("message");
        QTest::newRow("own class")
            << caught(throwOwn) << QStringList{"TestError", "Exception"} << "own failure";
        QTest::newRow("std runtime_error")
            << caught(throwStd) << QStringList{"std::runtime_error", "std::exception"}
            << "std failure";
        // The message is libstdc++'s own range-check text; readBeyond({1, 2}) asks for index 2 of
        // a size-2 vector.
        QTest::newRow("std out_of_range from the library")
            << caught([] {
                   readBeyond({1, 2});
               })
            << QStringList{"std::out_of_range", "std::logic_error", "std::exception"}
            << "vector::_M_range_check: __n (which is 2) >= this->size() (which is 2)";
        // The chain lists the most derived class first, then each standard base up to
        // std::exception.
        QTest::newRow("foreign class derived from a std one")
            << caught([] { throw ForeignError("derived"); })
            << QStringList{"(anonymous namespace)::ForeignError", "std::runtime_error",
                           "std::exception"}
            << "derived";
        // A thrown int has no classes, so the chain is just "unknown" and the message names the
        // type.
        QTest::newRow("not an exception class")
            << caught(throwInt) << QStringList{"unknown"} << "object of type int";
    }
    void classChainAndMessage() {
        QFETCH(std::exception_ptr, exception);
        QFETCH(QStringList, chain);
        QFETCH(QString, message);
        const ExceptionRecord record = ExceptionRecord::fromException(exception);
        QCOMPARE(record.classChain, chain);
        QCOMPARE(record.message, message);
        // Every record has at least one frame, and address equals the first, the top of the stack.
        QVERIFY(!record.frames.empty());
        QCOMPARE(record.address, record.frames.front());
    }

    // The stack of our own exception starts at the throwing code, not in the
    // constructors, and names its function, file and line.
    void ownExceptionStackNamesTheThrowSite() {
        const ExceptionRecord record = ExceptionRecord::fromException(caught(throwOwn));
        // A stack taken at creation gets an empty origin note, unlike the catch-site fallback
        // below.
        QCOMPARE(record.origin, StackOrigin::Creation);
        QVERIFY(CallStackText::originNote(record.origin).isEmpty());
        const auto frames = stackOf(record);
        QVERIFY(!frames.empty());
        const SymbolInfo& top = frames.front();
        QCOMPARE(top.function, QStringLiteral("(anonymous namespace)::throwOwn()"));
        QVERIFY2(top.sourceFile.endsWith(QStringLiteral("tst_exceptionrecord.cpp")),
                 qPrintable(top.sourceFile));
        // The top frame is throwOwn at its throw line, so no constructor frame is left above it.
        QCOMPARE(top.line, ownThrowLine);
        // The module is the test executable itself, matched by the end of its path.
        QVERIFY(top.modulePath.endsWith(QStringLiteral("/tst_exceptionrecord")));
        QVERIFY(anyFunctionContains(frames, QStringLiteral("TestExceptionRecord::")));

        // In the first line, "+2" is the throw's distance from the function's first line: the
        // throw sits two lines below throwOwn's opening line.
        const QString text = CallStackText::text(frames);
        const QString first = text.section(u'\n', 0, 0);
        QVERIFY2(first.contains(QStringLiteral("tst_exceptionrecord.cpp:%1 +2").arg(ownThrowLine)),
                 qPrintable(first));
        // "+0x" follows the function name with the address's offset from the function start.
        QVERIFY2(first.contains(QStringLiteral("(anonymous namespace)::throwOwn() +0x")),
                 qPrintable(first));
        QVERIFY(!text.contains(QStringLiteral("TestError::TestError")));
    }

    // A foreign exception is reported where it was thrown (the hook's record),
    // not where it was caught.
    void foreignExceptionStackIsTheThrowSite() {
        const ExceptionRecord record = ExceptionRecord::fromException(caught(throwStd));
        // Throw origin means the stack comes from the hook's record; its top is throwStd itself
        // and the register set is filled.
        QCOMPARE(record.origin, StackOrigin::Throw);
        const auto frames = stackOf(record);
        QVERIFY(!frames.empty());
        QCOMPARE(frames.front().function, QStringLiteral("(anonymous namespace)::throwStd()"));
        QCOMPARE(frames.front().line, stdThrowLine);
        QVERIFY(!record.registers.empty());
    }

    // For an exception thrown inside libstdc++, the top frame lies in the library and readBeyond
    // must follow within a few frames.
    void hookRecordsTheLibrarysOwnThrow() {
        const ExceptionRecord record =
            ExceptionRecord::fromException(caught([] { readBeyond({}); }));
        QCOMPARE(record.origin, StackOrigin::Throw);
        const auto frames = stackOf(record);
        QVERIFY(!frames.empty());
        QVERIFY2(frames.front().moduleName().startsWith(QStringLiteral("libstdc++")),
                 qPrintable(CallStackText::text(frames)));
        // The library's throwing code lies in a part of its function that no
        // exported symbol covers, so only its callers are named; without
        // inlining the vector's own members stand between them and ours.
        const auto ours = std::find_if(frames.begin() + 1, frames.end(), [](const SymbolInfo& f) {
            return f.function.contains(QStringLiteral("readBeyond"));
        });
        // readBeyond may sit at index 1 to 3, so at most two library frames come between the top
        // and it.
        QVERIFY2(ours != frames.end() && ours - frames.begin() <= 3,
                 qPrintable(CallStackText::text(frames)));
        // readBeyondLine is the at() call, so this frame's line is the call site within
        // readBeyond.
        QCOMPARE(ours->line, readBeyondLine);
    }

    void hookKeepsRecordsPerThrownObject() {
        const std::exception_ptr first = caught(throwStd);
        // A second throw happens after the first exception was caught, and the first must still
        // find its own record.
        const std::exception_ptr second = caught([] { readBeyond({}); });
        // The first exception is still found behind the later throw.
        const ExceptionRecord record = ExceptionRecord::fromException(first);
        QCOMPARE(record.origin, StackOrigin::Throw);
        QCOMPARE(stackOf(record).front().function,
                 QStringLiteral("(anonymous namespace)::throwStd()"));
        // second stays alive to the end, so both thrown objects exist while the first one is
        // looked up.
        QVERIFY(second);
    }

    // An exception that never went through a throw has no throw site: the
    // catch site stands in and the record says so.
    void unthrownExceptionFallsBackToTheCatchSite() {
        // make_exception_ptr builds the exception without the throw this test relies on, so the
        // record falls back to the catch site.
        const auto exception = std::make_exception_ptr(std::runtime_error("never thrown"));
        const ExceptionRecord record = ExceptionRecord::fromException(exception);
        QCOMPARE(record.origin, StackOrigin::CatchSite);
        QVERIFY(!CallStackText::originNote(record.origin).isEmpty());
        QVERIFY(anyFunctionContains(stackOf(record),
                                    QStringLiteral("unthrownExceptionFallsBackToTheCatchSite")));
    }

    // Throw records belong to the throwing thread: a report made there finds
    // the throw site; the same exception handed to another thread has only
    // its catch site there.
    void throwRecordsArePerThread() {
        // These are written by the worker and read only after join(), which orders the accesses.
        std::exception_ptr exception;
        StackOrigin originThere = StackOrigin::None;
        QString topThere;
        std::thread worker([&] {
            exception = caught(throwStd);
            const ExceptionRecord record = ExceptionRecord::fromException(exception);
            originThere = record.origin;
            topThere = stackOf(record).front().function;
        });
        worker.join();
        QCOMPARE(originThere, StackOrigin::Throw);
        QCOMPARE(topThere, QStringLiteral("(anonymous namespace)::throwStd()"));
        // On the main thread the same exception has no throw record, so its stack is the catch
        // site's.
        QCOMPARE(ExceptionRecord::fromException(exception).origin, StackOrigin::CatchSite);
    }

    void threadAndTime() {
        const QDateTime before = QDateTime::currentDateTime();
        const ExceptionRecord record = ExceptionRecord::fromException(caught(throwOwn));
        // gettid() is the kernel thread id, the id the record stores.
        QCOMPARE(record.threadId, qint64(gettid()));
        QCOMPARE(record.threadName, QStringLiteral("tst_exceptionre")); // comm keeps 15 chars
        QVERIFY(record.time >= before);
        QVERIFY(record.time <= QDateTime::currentDateTime());
        // timeText() is the record's time in exactly this pattern: date, time and milliseconds.
        QCOMPARE(record.timeText(),
                 record.time.toString(QStringLiteral("yyyy-MM-dd, HH:mm:ss.zzz")));
    }

    // The registers are those of the throw site's frame as unwinding recovers
    // them, the others marked unknown, and the stack memory is that frame's,
    // copied before unwinding reused it.
    void registersAndStackOfTheThrowSite_data() {
        // Both an own exception, whose stack is taken at creation, and a foreign one, taken by the
        // hook, must give the throw site's registers.
        QTest::addColumn<std::exception_ptr>("exception");
        QTest::newRow("own") << caught(throwOwn);
        QTest::newRow("foreign") << caught(throwStd);
    }
    void registersAndStackOfTheThrowSite() {
        QFETCH(std::exception_ptr, exception);
        const ExceptionRecord record = ExceptionRecord::fromException(exception);
        // Two frames at least: the throw site and its caller, whose return address is looked for
        // in the copied stack.
        QVERIFY(record.frames.size() >= 2);
        // Looks a register up by name and gives nullopt both when it is absent and when it was not
        // captured.
        const auto value = [&](const char* name) -> std::optional<std::uint64_t> {
            for (const ThrowSite::Register& r : record.registers)
                if (std::strcmp(r.name, name) == 0 && r.captured)
                    return r.value;
            return std::nullopt;
        };
        // RIP must equal the top frame's address.
        QCOMPARE(value("RIP"), std::optional(std::uint64_t(record.frames.front())));
        // Caller-saved registers and the flags are not recovered by unwinding under the x86-64
        // calling convention, so they must be marked uncaptured; the callee-saved ones below must
        // be present.
        for (const char* unknown : {"RAX", "RCX", "RDX", "RSI", "RDI", "R8", "R11", "EFL"})
            QVERIFY2(!value(unknown), unknown);
        for (const char* kept : {"RBX", "RBP", "R12", "R13", "R14", "R15"})
            QVERIFY2(value(kept), kept);
        // The stack copy starts at the frame's RSP and holds exactly StackBytes.
        QCOMPARE(value("RSP"), std::optional(std::uint64_t(record.stackAddress)));
        QCOMPARE(record.stack.size(), qsizetype(ThrowSite::StackBytes));
        // The frame's return address into its caller lies in that memory.
        std::vector<std::uint64_t> words(std::size_t(record.stack.size()) / 8);
        std::memcpy(words.data(), record.stack.constData(), words.size() * 8);
        QVERIFY(std::find(words.begin(), words.end(), std::uint64_t(record.frames[1])) !=
                words.end());
    }

    // Made on one thread, reported on another: the record names the thread
    // and the time where the exception was made.
    void threadAndTimeWhereTheExceptionWasMade() {
        std::exception_ptr exception;
        qint64 workerId = 0;
        const QDateTime before = QDateTime::currentDateTime();
        std::thread worker([&] {
            // The record's threadName is compared with this name, which fits the kernel's
            // 15-character limit.
            pthread_setname_np(pthread_self(), "rzucajacy");
            workerId = gettid();
            exception = caught(throwOwn);
        });
        worker.join();
        const QDateTime afterwards = QDateTime::currentDateTime();
        // Reported strictly later than it was made, so a record stamped when
        // reported would fail the last check.
        QTRY_VERIFY(QDateTime::currentDateTime() > afterwards);
        // Only now, on the main thread and after the clock has passed afterwards, is the record
        // made.
        const ExceptionRecord record = ExceptionRecord::fromException(exception);
        QCOMPARE(record.threadId, workerId);
        QCOMPARE(record.threadName, QStringLiteral("rzucajacy"));
        QVERIFY(record.time >= before);
        QVERIFY(record.time <= afterwards);
    }

    void constructorFramesAreDroppedOnlyAtTheTop_data() {
        QTest::addColumn<QStringList>("functions");
        QTest::addColumn<QStringList>("kept");
        const QStringList chain{"EOSError", "Exception"};
        // Constructor frames of the chain's classes are dropped only while they are at the top of
        // the stack.
        QTest::newRow("derived and root constructors")
            << QStringList{"rozpakuj::EOSError::EOSError(int, QString const&)",
                           "rozpakuj::Exception::Exception(QString)", "f()", "main"}
            << QStringList{"f()", "main"};
        QTest::newRow("constructor below the top stays")
            << QStringList{"f()", "rozpakuj::EOSError::EOSError(int, QString const&)", "main"}
            << QStringList{"f()", "rozpakuj::EOSError::EOSError(int, QString const&)", "main"};
        // Foo is not in the chain, so its constructor frame stays even at the top.
        QTest::newRow("constructor of another class stays")
            << QStringList{"Foo::Foo()", "main"} << QStringList{"Foo::Foo()", "main"};
        // A method of EOSError not named EOSError is no constructor, so it stays.
        QTest::newRow("same-named method is no constructor")
            << QStringList{"rozpakuj::EOSError::errorCode() const", "main"}
            << QStringList{"rozpakuj::EOSError::errorCode() const", "main"};
        // A stack made of one constructor frame keeps that frame.
        QTest::newRow("a lone frame is kept")
            << QStringList{"rozpakuj::Exception::Exception(QString)"}
            << QStringList{"rozpakuj::Exception::Exception(QString)"};
    }
    void constructorFramesAreDroppedOnlyAtTheTop() {
        QFETCH(QStringList, functions);
        QFETCH(QStringList, kept);
        // Only function is set, so the trimming is decided by names alone.
        std::vector<SymbolInfo> frames;
        for (const QString& f : functions) {
            SymbolInfo frame;
            frame.function = f;
            frames.push_back(frame);
        }
        QStringList left;
        for (const SymbolInfo& frame :
             CallStackText::withoutConstructors(frames, QStringList{"EOSError", "Exception"}))
            left.append(frame.function);
        QCOMPARE(left, kept);
    }

    void lineFormat_data() {
        QTest::addColumn<SymbolInfo>("frame");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QString>("line");
        const SymbolInfo full{.address = 0x401234,
                              .modulePath = "/opt/rozpakuj/rozpakuj",
                              .moduleBase = 0x400000,
                              .function = "TForm1::RozpakBtnClick()",
                              .functionStart = 0x401200,
                              .functionSize = 0x100,
                              .sourceFile = "/src/app/TForm1.cpp",
                              .line = 45,
                              .functionLine = 42};
        QTest::newRow("everything") << full << true
                                    << "0x0000000000401234  rozpakuj  TForm1::RozpakBtnClick() "
                                       "+0x34  TForm1.cpp:45 +3";
        // Without relative parts, +0x34 and +3 go but file:line stays.
        QTest::newRow("without relative parts")
            << full << false
            << "0x0000000000401234  rozpakuj  TForm1::RozpakBtnClick()  TForm1.cpp:45";
        SymbolInfo noLines = full;
        noLines.sourceFile.clear();
        noLines.line = 0;
        QTest::newRow("no line information")
            << noLines << true << "0x0000000000401234  rozpakuj  TForm1::RozpakBtnClick() +0x34";
        SymbolInfo noSymbol = noLines;
        noSymbol.function.clear();
        noSymbol.functionStart = 0;
        // Without a function name, the line falls back to the module offset.
        QTest::newRow("module only")
            << noSymbol << true << "0x0000000000401234  rozpakuj  ? (module offset 0x1234)";
        SymbolInfo nothing;
        nothing.address = 0x10;
        // With nothing known, "?" stands for both module and function, while the address still
        // prints as 16 hex digits.
        QTest::newRow("nothing known") << nothing << true << "0x0000000000000010  ?  ?";
    }
    void lineFormat() {
        QFETCH(SymbolInfo, frame);
        QFETCH(bool, relative);
        QFETCH(QString, line);
        QCOMPARE(
            CallStackText::line(frame, {.relativeAddresses = relative, .relativeLines = relative}),
            line);
    }

    void symbolizerNamesAFunctionAndIgnoresJunk() {
        Symbolizer& symbolizer = Symbolizer::shared();
        // A function's own address must symbolise to that function with its start at the same
        // address, and functionLine must lie above the throw line.
        const auto address = reinterpret_cast<std::uintptr_t>(&throwStd);
        const SymbolInfo info = symbolizer.symbolize(address);
        QCOMPARE(info.function, QStringLiteral("(anonymous namespace)::throwStd()"));
        QCOMPARE(info.functionStart, address);
        QVERIFY(info.functionSize > 0);
        QVERIFY(info.functionLine > 0 && info.functionLine < stdThrowLine);

        // An address in no module gives neither a module nor a function.
        const SymbolInfo junk = symbolizer.symbolize(0x10);
        QVERIFY(!junk.hasModule());
        QVERIFY(!junk.hasFunction());
    }
};

QTEST_GUILESS_MAIN(TestExceptionRecord)
#include "tst_exceptionrecord.moc"

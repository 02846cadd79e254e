// The descriptor owner closes exactly what it still holds, once; the retry
// helper makes a call again on EINTR only. Whether a descriptor is open is
// seen from outside: it is a pipe's write end, and the read end reaches the
// end of the stream once every copy of it is closed.
#include "core/FileDescriptor.h"
#include "core/RetryOnInterrupt.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

using rozpakuj::FileDescriptor;

namespace {

// A pipe whose write end is the descriptor under test; the test closes only
// the read end.
class Probe {
public:
    Probe() {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            qFatal("no pipe: %s", strerror(errno));
        read_ = ends[0];
        write_ = ends[1];
    }
    ~Probe() { ::close(read_); }
    Q_DISABLE_COPY_MOVE(Probe)

    [[nodiscard]] int writeEnd() const { return write_; }
    // Nothing to read yet while the write end is open; the end once it is closed.
    [[nodiscard]] bool writeEndOpen() const {
        char byte = 0;
        return ::read(read_, &byte, 1) < 0 && errno == EAGAIN;
    }

private:
    int read_ = -1;
    int write_ = -1;
};

enum class Step {
    Kept,
    MoveConstructed, // into a new owner
    MoveAssigned,    // over the other owner, which closes its own
    Released,
    ResetToOther,
    ResetToNothing,
};

enum class Holds { Nothing, First, Second };

struct OwnerCase {
    Step step;
    // What the first owner holds after the step, and what the owner that got
    // the first descriptor (a new one, or the other one) holds.
    Holds ownerHolds;
    Holds receiverHolds;
    bool firstOpenMeanwhile;
    bool secondOpenMeanwhile;
    // Once every owner has gone.
    bool firstOpenAfter;
};

struct RetryCase {
    QList<int> failures; // errno of each failed call, in order
    ssize_t result;      // of the call after them, when it is made
    ssize_t expected;
    int expectedCalls;
    int expectedErrno; // when it fails
};

// Two owners, of the first probe's and the second's write end, and room for
// a third one that a step makes.
struct Owners {
    FileDescriptor owner;
    FileDescriptor other;
    std::optional<FileDescriptor> taken;
};

int heldNumber(Holds holds, const Probe& first, const Probe& second) {
    switch (holds) {
    case Holds::Nothing:
        return -1;
    case Holds::First:
        return first.writeEnd();
    case Holds::Second:
        return second.writeEnd();
    }
    return -1;
}

// What a step left: the owner that received the first descriptor (if one
// did), the number released, and whether every close it made succeeded.
struct Taken {
    const FileDescriptor* receiver = nullptr;
    int released = -1;
    bool closedCleanly = true;
};

Taken take(Step step, Owners& owners) {
    switch (step) {
    case Step::Kept:
        return {};
    case Step::MoveConstructed:
        owners.taken.emplace(std::move(owners.owner));
        return {.receiver = &*owners.taken};
    case Step::MoveAssigned:
        owners.other = std::move(owners.owner);
        return {.receiver = &owners.other};
    case Step::Released:
        return {.released = owners.owner.release()};
    case Step::ResetToOther:
        return {.closedCleanly = owners.owner.reset(owners.other.release())};
    case Step::ResetToNothing:
        return {.closedCleanly = owners.owner.reset()};
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(OwnerCase)
Q_DECLARE_METATYPE(RetryCase)

class TestFileDescriptor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ownerClosesWhatItHolds_data() {
        QTest::addColumn<OwnerCase>("row");
        using enum Step;
        using enum Holds;
        QTest::newRow("kept until it goes") << OwnerCase{Kept, First, Nothing, true, true, false};
        QTest::newRow("moved into a new owner")
            << OwnerCase{MoveConstructed, Nothing, First, true, true, false};
        QTest::newRow("moved over another owner")
            << OwnerCase{MoveAssigned, Nothing, First, true, false, false};
        QTest::newRow("released") << OwnerCase{Released, Nothing, Nothing, true, true, true};
        QTest::newRow("reset to another one")
            << OwnerCase{ResetToOther, Second, Nothing, false, true, false};
        QTest::newRow("reset to nothing")
            << OwnerCase{ResetToNothing, Nothing, Nothing, false, true, false};
    }

    void ownerClosesWhatItHolds() {
        QFETCH(OwnerCase, row);
        const Probe first;
        const Probe second;
        Taken taken;
        {
            Owners owners{FileDescriptor(first.writeEnd()), FileDescriptor(second.writeEnd()),
                          std::nullopt};
            taken = take(row.step, owners);
            QVERIFY(taken.closedCleanly);
            QCOMPARE(owners.owner.get(), heldNumber(row.ownerHolds, first, second));
            QCOMPARE(owners.owner.isOpen(), row.ownerHolds != Holds::Nothing);
            if (taken.receiver)
                QCOMPARE(taken.receiver->get(), heldNumber(row.receiverHolds, first, second));
            QCOMPARE(first.writeEndOpen(), row.firstOpenMeanwhile);
            QCOMPARE(second.writeEndOpen(), row.secondOpenMeanwhile);
        }
        QCOMPARE(first.writeEndOpen(), row.firstOpenAfter);
        QVERIFY(!second.writeEndOpen());
        if (taken.released >= 0) {
            QCOMPARE(taken.released, first.writeEnd());
            ::close(taken.released);
        }
    }

    // A close that fails (here: a number no longer open) is told to the
    // caller, who may have written through it; the number is given up all the same.
    void failedCloseIsReported() {
        int number = -1;
        {
            const Probe gone;
            number = gone.writeEnd();
            ::close(number);
        }
        FileDescriptor owner(number);
        QVERIFY(!owner.reset());
        QVERIFY(!owner.isOpen());
    }

    void retriesOnInterruptOnly_data() {
        QTest::addColumn<RetryCase>("row");
        QTest::newRow("done at once") << RetryCase{{}, 5, 5, 1, 0};
        QTest::newRow("end of stream at once") << RetryCase{{}, 0, 0, 1, 0};
        QTest::newRow("interrupted twice, then done") << RetryCase{{EINTR, EINTR}, 7, 7, 3, 0};
        QTest::newRow("another error") << RetryCase{{EIO}, 7, -1, 1, EIO};
        QTest::newRow("would block") << RetryCase{{EAGAIN}, 7, -1, 1, EAGAIN};
        QTest::newRow("interrupted, then another error")
            << RetryCase{{EINTR, EPIPE}, 7, -1, 2, EPIPE};
    }

    void retriesOnInterruptOnly() {
        QFETCH(RetryCase, row);
        int calls = 0;
        errno = 0;
        const ssize_t got = rozpakuj::retryOnInterrupt([&]() -> ssize_t {
            if (calls < row.failures.size()) {
                errno = row.failures.at(calls++);
                return -1;
            }
            ++calls;
            return row.result;
        });
        QCOMPARE(got, row.expected);
        QCOMPARE(calls, row.expectedCalls);
        // A call that succeeds leaves errno as it was: it means nothing then.
        if (row.expected < 0)
            QCOMPARE(errno, row.expectedErrno);
    }
};

QTEST_GUILESS_MAIN(TestFileDescriptor)
#include "tst_filedescriptor.moc"

// What a started program inherits of our signal state: no blocked signal,
// the signals named at their default action, every other one as it was.
// Checked on a real child (started by fork and exec, or by posix_spawn)
// through the kernel's view of it.
#include "core/ChildSignals.h"
#include "core/SpawnHandles.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

// Declared so that posix_spawn hands this process's own environment to the child unchanged.
extern char** environ;

using rozpakuj::ChildSignals;

namespace {

// This thread's signal state for one case; put back as it was afterwards.
class ParentSignals {
public:
    // Blocks the listed signals on top of this thread's current mask and saves the old mask, then
    // sets each listed signal to SIG_IGN and records the action it replaced. fork copies the
    // calling thread's mask and actions, and exec keeps blocked and ignored signals, so the child
    // starts from this state.
    ParentSignals(const QList<int>& blocked, const QList<int>& ignored) {
        sigset_t mask;
        sigemptyset(&mask);
        for (const int number : blocked)
            sigaddset(&mask, number);
        pthread_sigmask(SIG_BLOCK, &mask, &previousMask_);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (const int number : ignored) {
            struct sigaction previous = {};
            sigaction(number, &ignore, &previous);
            previousActions_.append({number, previous});
        }
    }
    // Actions go back in reverse order. If a number appears twice in the ignored list, its second
    // saved action is already SIG_IGN, so the first one saved, the real previous action, must be
    // applied last. The mask is then set back as a whole.
    ~ParentSignals() {
        for (auto it = previousActions_.crbegin(); it != previousActions_.crend(); ++it)
            sigaction(it->first, &it->second, nullptr);
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    }
    Q_DISABLE_COPY_MOVE(ParentSignals)

private:
    sigset_t previousMask_;
    QList<std::pair<int, struct sigaction>> previousActions_;
};

// A child that waits; killed and reaped when the case ends.
class Child {
public:
    // A pid of -1 comes from a start that failed; the destructor skips it.
    explicit Child(pid_t pid) : pid_(pid) {}
    // SIGKILL ends the sleeping child at once, and waitpid reaps it so no zombie is left behind
    // between cases.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Q_DISABLE_COPY_MOVE(Child)
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// An absolute path, because neither execl nor posix_spawn searches PATH. It is empty when sleep is
// not found, which initTestCase rejects.
const QByteArray waiter =
    QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("sleep")));

// Returns only after the child has either executed sleep or exited with 127. The pipe's write end
// is close-on-exec, so the child's copy closes at exec or at _exit. Once the parent's own copy is
// closed too, the read sees end of file, and the child's /proc status then shows sleep's signal
// state.
pid_t startForked(const ChildSignals& childSignals) {
    int execDone[2];
    if (pipe2(execDone, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Runs in the child between fork and exec, so only the child's inherited signal state is
        // changed.
        childSignals.applyHere();
        execl(waiter.constData(), waiter.constData(), "60", static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers that the child copied from the test
        // process.
        _exit(127);
    }
    close(execDone[1]);
    // End of file once the child's exec closed its copy.
    char byte;
    // Nothing is ever written, so read returns 0 at end of file. The loop repeats only when the
    // read is interrupted.
    while (read(execDone[0], &byte, 1) < 0 && errno == EINTR) {
    }
    close(execDone[0]);
    return pid;
}

// The signal state is set through the spawn attributes instead of code running in the child. The
// attributes object yields the posix_spawnattr_t pointer both calls use.
pid_t startSpawned(const ChildSignals& childSignals) {
    rozpakuj::SpawnAttributes attributes;
    childSignals.applyTo(*attributes.get());
    // posix_spawn reports failure through its return value, so pid is forced to -1 for Child to
    // skip.
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>(waiter.constData()), const_cast<char*>("60"), nullptr};
    // Returns once the child has executed the program.
    if (posix_spawn(&pid, waiter.constData(), nullptr, attributes.get(), argv, environ) != 0)
        pid = -1;
    return pid;
}

// A signal set of /proc/<pid>/status ("SigBlk", "SigIgn"): bit n-1 is signal n.
quint64 statusSet(pid_t pid, const QByteArray& field) {
    // For example, a SigIgn field of 0000000000001000 parses to 0x1000. That is bit 12, so signal
    // 13 is ignored.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // An unreadable file gives all bits set, so the SigBlk comparison with 0 fails and no signal
    // reads as default.
    if (!status.open(QIODevice::ReadOnly))
        return ~quint64(0);
    // The colon keeps a name from matching a longer field that begins with it.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
    }
    return ~quint64(0);
}

bool inSet(quint64 set, int number) {
    // For signal 13, the set is shifted right by 12 and the low bit is taken.
    return (set >> (number - 1)) & 1;
}

// Maps the list sizes used by the data rows (0, 1 or 4) onto brace construction. Any other size
// stops the whole test run through qFatal.
ChildSignals childSignalsOf(const QList<int>& atDefault) {
    // At most four in these cases; the class takes a fixed list.
    switch (atDefault.size()) {
    case 0:
        return ChildSignals{};
    case 1:
        return ChildSignals{atDefault[0]};
    case 4:
        return ChildSignals{atDefault[0], atDefault[1], atDefault[2], atDefault[3]};
    }
    qFatal("no case with %d signals at default", int(atDefault.size()));
}

} // namespace

class TestChildSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(!waiter.isEmpty(), "no sleep program"); }

    void childStartsClean_data() {
        QTest::addColumn<bool>("spawned");
        QTest::addColumn<QList<int>>("blocked");
        QTest::addColumn<QList<int>>("ignored");
        QTest::addColumn<QList<int>>("atDefault");
        // Every case runs once for each way of starting the child.
        for (const bool spawned : {false, true}) {
            const char* way = spawned ? "posix_spawn" : "fork and exec";
            QTest::addRow("%s: blocked signals are not passed on", way)
                << spawned << QList<int>{SIGUSR1, SIGTERM, SIGPIPE} << QList<int>{} << QList<int>{};
            QTest::addRow("%s: a signal named goes back to its default", way)
                << spawned << QList<int>{} << QList<int>{SIGPIPE} << QList<int>{SIGPIPE};
            QTest::addRow("%s: a signal not named stays ignored", way)
                << spawned << QList<int>{} << QList<int>{SIGHUP, SIGPIPE} << QList<int>{SIGPIPE};
            // Two signals are both blocked and ignored. SIGCHLD is named though never ignored, so
            // the check after the ignored loop covers it.
            QTest::addRow("%s: the engine child's signals, blocked and ignored", way)
                << spawned << QList<int>{SIGINT, SIGTERM} << QList<int>{SIGINT, SIGTERM, SIGPIPE}
                << QList<int>{SIGINT, SIGTERM, SIGPIPE, SIGCHLD};
        }
    }

    // Declaration order matters: Child is destroyed before ParentSignals, so the child is killed
    // and reaped before the parent's mask and actions are restored.
    void childStartsClean() {
        QFETCH(bool, spawned);
        QFETCH(QList<int>, blocked);
        QFETCH(QList<int>, ignored);
        QFETCH(QList<int>, atDefault);
        const ChildSignals childSignals = childSignalsOf(atDefault);
        const ParentSignals parent(blocked, ignored);
        const Child child(spawned ? startSpawned(childSignals) : startForked(childSignals));
        QVERIFY(child.pid() > 0);

        // The child must block nothing, whatever the parent blocked.
        QCOMPARE(statusSet(child.pid(), "SigBlk"), quint64(0));
        const quint64 childIgnored = statusSet(child.pid(), "SigIgn");
        // An ignored signal stays ignored in the child exactly when it is not named.
        for (const int number : ignored)
            QVERIFY2(inSet(childIgnored, number) == !atDefault.contains(number),
                     qPrintable(QStringLiteral("signal %1").arg(number)));
        for (const int number : atDefault)
            QVERIFY2(!inSet(childIgnored, number),
                     qPrintable(QStringLiteral("signal %1").arg(number)));
    }
};

QTEST_GUILESS_MAIN(TestChildSignals)
#include "tst_childsignals.moc"

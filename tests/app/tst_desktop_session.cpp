// The real program started in an X session that announces no session bus, as
// a menu starts it (an empty environment but the display and the home
// folder): a start and an end leave no process behind. Qt asks for the
// session bus on its own, and the bus library would start one (dbus-launch,
// dbus-daemon) that outlives the program. On a server of its own (Xvfb).
// Started by a desktop with a startup notification, the program ends it when
// its window shows.
#include "SkipForWant.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Processes whose environment names `display`: everything a run on that
// display started, and whatever those started in turn.
QList<qint64> processesOn(const QString& display) {
    const QByteArray entry = "DISPLAY=" + display.toLocal8Bit();
    QList<qint64> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(entry))
            found << pid;
    }
    return found;
}

QString commandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly)
               ? QString::fromLocal8Bit(file.readAll().replace('\0', ' '))
               : QString();
}

// The startup-notification messages sent on a display, as a launcher that
// shows a busy cursor hears them: each a text sent in pieces of 20 bytes to
// the root window, the first piece of type _NET_STARTUP_INFO_BEGIN.
class StartupMessages {
public:
    explicit StartupMessages(const QString& display)
        : connection_(xcb_connect(display.toLocal8Bit().constData(), &screenNumber_)) {
        if (xcb_connection_has_error(connection_.get()))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_.get()));
        for (int i = 0; i < screenNumber_; ++i)
            xcb_screen_next(&screens);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_.get(), screens.data->root, XCB_CW_EVENT_MASK,
                                     &mask);
        begin_ = atom("_NET_STARTUP_INFO_BEGIN");
        more_ = atom("_NET_STARTUP_INFO");
    }

    [[nodiscard]] bool connected() const {
        return !xcb_connection_has_error(connection_.get()) && begin_ && more_;
    }

    // Every whole message sent so far.
    QStringList received() {
        // A round trip: whatever reached the server before is in the queue now.
        std::free(xcb_get_input_focus_reply(connection_.get(),
                                            xcb_get_input_focus(connection_.get()), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE)
                take(*reinterpret_cast<xcb_client_message_event_t*>(event));
            std::free(event);
        }
        return messages_;
    }

private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    xcb_atom_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection_.get(),
                xcb_intern_atom(connection_.get(), 0, uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    void take(const xcb_client_message_event_t& message) {
        if (message.type == begin_)
            pending_.clear();
        else if (message.type != more_)
            return;
        const char* bytes = reinterpret_cast<const char*>(message.data.data8);
        const QByteArray piece(bytes, qstrnlen(bytes, 20));
        pending_ += piece;
        if (piece.size() < 20) {
            messages_ << QString::fromUtf8(pending_);
            pending_.clear();
        }
    }

    int screenNumber_ = 0;
    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    xcb_atom_t begin_ = XCB_ATOM_NONE;
    xcb_atom_t more_ = XCB_ATOM_NONE;
    QByteArray pending_;
    QStringList messages_;
};

} // namespace

class TestDesktopSession : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString probe_;
    QProcess server_;
    QString display_;

    // As a menu starts the program: the display, the home folder, nothing else.
    QProcessEnvironment menuEnvironment() const {
        QProcessEnvironment menu;
        menu.insert(QStringLiteral("DISPLAY"), display_);
        menu.insert(QStringLiteral("HOME"), QDir::homePath());
        menu.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        // Qt's runtime folder for a session without one goes under the suite's own.
        menu.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
        return menu;
    }

    void endLeftovers() {
        if (display_.isEmpty())
            return;
        for (const qint64 pid : processesOn(display_))
            ::kill(pid_t(pid), SIGKILL);
    }

private Q_SLOTS:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            ROZPAKUJ_SKIP_FOR_WANT("Xvfb is not installed (scripts/packages.txt lists it)");
        // Without it the bus library cannot start a bus, and the fault would not show.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty())
            ROZPAKUJ_SKIP_FOR_WANT("dbus-launch is not installed (scripts/packages.txt lists it)");
        QVERIFY(dir_.isValid());
        probe_ = dir_.filePath(QStringLiteral("program_probe"));
        QVERIFY(QFile::copy(QStringLiteral(PROGRAM_PROBE), probe_));
        // The server picks a free display and says its number on standard output.
        // It must not reset when its last client leaves: a row that connects
        // while it resets is refused.
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"),
                       QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("800x600x24")});
        QVERIFY(server_.waitForStarted());
        QByteArray number;
        while (!number.endsWith('\n') && server_.waitForReadyRead(20000))
            number += server_.readAllStandardOutput();
        QVERIFY2(!number.trimmed().isEmpty(), "Xvfb named no display");
        display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    }

    void cleanupTestCase() {
        endLeftovers();
        server_.terminate();
        server_.waitForFinished(10000);
    }

    // The busy cursor a launcher shows ends when the window shows: the
    // identifier the desktop gave reaches Qt, which ends it, however the
    // program starts (a box over the window included).
    void startupNotificationEndsWhenTheWindowShows_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no archive") << QStringList{};
        QTest::newRow("an archive not taken: a box over the window")
            << QStringList{QStringLiteral("--"), QStringLiteral("brak.fbk")};
    }
    void startupNotificationEndsWhenTheWindowShows() {
        QFETCH(QStringList, arguments);
        StartupMessages messages(display_);
        QVERIFY(messages.connected());
        const QString id = QStringLiteral("rozpakuj-test-%1_TIME%2")
                               .arg(QTest::currentDataTag())
                               .arg(QCoreApplication::applicationPid())
                               .replace(u' ', u'-');
        QProcessEnvironment menu = menuEnvironment();
        menu.insert(QStringLiteral("DESKTOP_STARTUP_ID"), id);
        QProcess program;
        program.setProcessEnvironment(menu);
        program.setWorkingDirectory(dir_.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(probe_, QStringList{QStringLiteral("window-system")} + arguments);
        QVERIFY(program.waitForFinished(120000));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(messages.received().contains(QStringLiteral("remove: ID=") + id));
        endLeftovers();
    }

    void startAndEndLeaveNoProcess() {
        const QProcessEnvironment menu = menuEnvironment();
        QProcess program;
        program.setProcessEnvironment(menu);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(probe_, {QStringLiteral("window-system")});
        QVERIFY(program.waitForFinished(120000));
        const QByteArray output = program.readAllStandardOutput();
        QVERIFY2(output.contains("shown\n"), output.constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        QStringList left;
        for (const qint64 pid : processesOn(display_))
            left << commandLineOf(pid);
        endLeftovers();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestDesktopSession)
#include "tst_desktop_session.moc"

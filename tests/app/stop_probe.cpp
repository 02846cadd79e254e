// Runs the real program for the stop tests: fills the fields, clicks
// "Rozpakuj" and, once the restore is under way, acts as told:
//   close-yes   asks the window to close and clicks "Tak" in the question
//   close-no    asks the window to close and presses Return (the default)
//   close-escape  the same, pressing Escape
//   close-signal  asks the window to close and, the question open, prints
//               "ready" for the test to send a signal
//   signal      prints "ready" for the test to send a signal
// Arguments: HOW ARCHIVE TARGET SERVICE, where SERVICE says which service
// client restores and so when the restore counts as under way:
//   engine      the window's own (the settings file's engine); its archive
//               reader is slowed, and the moment comes after two blocks went
//   server      the window's own, pointed at the server on localhost with the
//               environment's login; slowed the same way
//   typed       one the target's typed host gets (not slowed): the moment
//               comes as soon as the window shows it waits
//   typed-file  the same, the moment once the target's file is there
//   engine-last, server-last
//               as engine and server, not slowed: the moment comes once the
//               whole archive went and the engine builds the indexes
// Every box is printed ("box: ", then its title and default button) and
// answered as a user would; after a box that is no question the window is
// asked to close. The engine child's pid is printed once known
// ("engine: PID"), "ended" at a normal end.
#include "Program.h"
#include "RestoreRoute.h"
#include "RestoreSettings.h"
#include "TFilenameEdit.h"
#include "TForm1.h"
#include "TRestoreService.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The small fixture archive is two or three blocks: each waits long enough
// that the restore takes seconds and a stop lands while it streams.
constexpr auto ReadDelay = std::chrono::milliseconds(1000);
constexpr int BlocksBeforeMoment = 2;

std::atomic<int> blocksRead{0};
std::atomic<pid_t> engineChild{0};

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The file a target names on this machine: "localhost:" is the server's.
QString localPath(const QString& target) {
    const QString server = QStringLiteral("localhost:");
    return target.startsWith(server) ? target.mid(server.size()) : target;
}

// Once, as soon as the first block has named it.
void sayEngineChild() {
    static bool said = false;
    if (!said && engineChild != 0) {
        said = true;
        say(QStringLiteral("engine: %1").arg(engineChild.load()));
    }
}

void closeWindow(rozpakuj::TForm1& form) {
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        form.windowHandle());
}

// Prints the box and answers it; true when it was the stop question.
bool answer(QDialog* dialog, const QByteArray& how) {
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        say(QStringLiteral("box: ") + QString(box->text()).replace(u'\n', u' '));
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        if (!yes) {
            box->done(QMessageBox::Ok);
            return false;
        }
        say(QStringLiteral("title: ") + box->windowTitle());
        QPushButton* chosen = box->defaultButton();
        say(QStringLiteral("default: ") +
            (chosen ? chosen->text().remove(u'&') : QStringLiteral("none")));
        if (how == "close-yes") {
            say(QStringLiteral("clicking: ") + yes->text().remove(u'&'));
            QTest::mouseClick(yes, Qt::LeftButton);
        } else if (how == "close-signal") {
            say(QStringLiteral("ready"));
        } else {
            // Where the keyboard focus is, as a user's key would go.
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused && focused->window() == box ? focused : box,
                            how == "close-escape" ? Qt::Key_Escape : Qt::Key_Return);
        }
        return true;
    }
    auto* text = dialog->findChild<QLabel*>(QStringLiteral("MessageText"));
    say(QStringLiteral("box: ") + (text ? text->text() : dialog->windowTitle()));
    dialog->reject();
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray how = argc > 1 ? QByteArray(argv[1]) : QByteArray("signal");
    const QString archive = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString target = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QByteArray service = argc > 4 ? QByteArray(argv[4]) : QByteArray("engine");

    rozpakuj::ProgramHooks hooks;
    hooks.afterShow = [how, archive, target, service](rozpakuj::TForm1& form) {
        rozpakuj::TRestoreService& own = form.FIBRestore();
        if (service.startsWith("server")) {
            rozpakuj::RestoreSettings settings;
            settings.readable = true;
            settings.server = QStringLiteral("localhost");
            settings.params = rozpakuj::RestoreSettings::environmentLogin();
            rozpakuj::RestoreRoute::apply(settings, own);
        }
        const bool slowed = service == "engine" || service == "server";
        own.setArchiveReadHook([&own, slowed] {
            if (engineChild == 0)
                engineChild = own.engineChildPid();
            ++blocksRead;
            if (slowed)
                std::this_thread::sleep_for(ReadDelay);
        });

        // Two timers: a timer is not run again while its own slot still runs,
        // and the question opens inside the close request.
        static bool closing = false;
        auto* boxes = new QTimer(&form);
        QObject::connect(boxes, &QTimer::timeout, &form, [how] {
            static QPointer<QDialog> answered;
            sayEngineChild();
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog && dialog != answered) {
                answered = dialog;
                if (!answer(dialog, how))
                    closing = true;
            }
        });
        boxes->start(20);

        auto* moment = new QTimer(&form);
        QObject::connect(moment, &QTimer::timeout, &form, [&form, how, service, target, slowed] {
            static bool momentCame = false;
            if (closing) {
                // Once the command is over (the button back): a close before
                // that would be taken for one during the restore.
                if (!QApplication::activeModalWidget() &&
                    form.findChild<QPushButton*>(QStringLiteral("RozpakBtn"))->isEnabled())
                    closeWindow(form);
                return;
            }
            if (momentCame)
                return;
            const bool waiting = !form.findChild<QLabel*>(QStringLiteral("Label3"))->isHidden();
            // Slowed, the moment comes once the first block went and the
            // engine has made the file: the stop has something to remove.
            const bool made = QFileInfo::exists(localPath(target));
            const bool lastPhase =
                form.windowTitle().startsWith(QString::fromUtf8(rozpakuj::TForm1::LastPhase));
            if (!waiting || (slowed && (blocksRead < BlocksBeforeMoment || !made)) ||
                (service == "typed-file" && !made) || (service.endsWith("-last") && !lastPhase))
                return;
            momentCame = true;
            sayEngineChild();
            if (how == "signal") {
                say(QStringLiteral("ready"));
                return;
            }
            say(QStringLiteral("closing"));
            closeWindow(form);
        });
        moment->start(20);

        QTimer::singleShot(0, &form, [&form, archive, target] {
            form.findChild<rozpakuj::TFilenameEdit*>(QStringLiteral("ArchEd"))->setText(archive);
            form.findChild<rozpakuj::TFilenameEdit*>(QStringLiteral("bazaFn"))->setText(target);
            QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("RozpakBtn")),
                              Qt::LeftButton);
        });
    };
    // Its own arguments are not the program's: the program would take them for an archive.
    const int code = rozpakuj::runProgram(1, argv, hooks);
    say(QStringLiteral("blocks: %1").arg(blocksRead.load()));
    say(QStringLiteral("ended"));
    return code;
}

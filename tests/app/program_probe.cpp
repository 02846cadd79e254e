// Runs the real program and drives it the way the first argument says, so
// tests can check what a real run does and how it ends:
//   button          click Button1
//   window-system   the window system's close request (close box, window
//                   menu's Close, Alt+F4 all arrive as this)
//   start-up        start-up is expected to fail; boxes are closed and printed
//   errors N ACTION raise N errors from event handlers; every exception-log
//                   dialog is answered with ACTION: "dont-send", "escape",
//                   "tick-dont-send" or "tick-escape" (ticking only where the
//                   box is shown), or "wait" (left open); then close the window
//   abort           raise a silent abort from an event handler, then close
//   start-up-throw CLASS ACTION
//                   raise CLASS (EDBEditError, EAbort, Exception) while
//                   starting up
//   fields          say what the fields hold and which widget has the focus
//                   once the window is active (after any box), then close
// Arguments after the first "--" are the program's own command line; nothing
// before it reaches the program.
// A crash dialog (start-up failing) is answered with ACTION: "escape"
// (default), "close", "continue", "wait", or "restart" (once: a marker file
// in the current folder makes the restarted instance wait instead, after it
// wrote its process id into "restarted-instance" there).
#include "Program.h"
#include "TForm1.h"
#include "core/Exception.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// A report lists the function of the error's place whole, symbolising each
// instruction: a small one keeps that short (under the sanitizers, about a
// tenth of the handler's lambda).
[[noreturn, gnu::noinline]] void raiseError(const QString& message) {
    throw rozpakuj::Exception(message);
}

void closeWindow(rozpakuj::TForm1& form) {
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        form.windowHandle());
}

// Answers whatever modal window is open.
void answerCrashDialog(QDialog* dialog, const QByteArray& action) {
    static QWidget* reported = nullptr;
    auto* cont = dialog->findChild<QPushButton*>(QStringLiteral("ContinueButton"));
    if (reported != dialog) {
        say(QStringLiteral("crash dialog: %1, continue %2")
                .arg(dialog->windowTitle(), cont && cont->isEnabled() ? "enabled" : "disabled"));
        reported = dialog;
    }
    QByteArray act = action == "dont-send" ? QByteArray("escape") : action;
    if (act == "restart") {
        QFile marker(QStringLiteral("restart-marker"));
        if (marker.exists()) {
            act = "wait"; // the restarted instance: the test ends it
            // Only this instance writes it: the launcher between the two is a copy of the
            // first instance with the same command line, which never gets this far.
            QFile instance(QStringLiteral("restarted-instance"));
            if (!instance.exists() && instance.open(QIODevice::WriteOnly))
                instance.write(QByteArray::number(QCoreApplication::applicationPid()));
        } else {
            marker.open(QIODevice::WriteOnly);
            marker.write(QByteArray::number(QCoreApplication::applicationPid()));
        }
    }
    if (act == "wait")
        return;
    say(QStringLiteral("crash dialog: ") + QString::fromLatin1(act));
    if (act == "escape")
        QTest::keyClick(dialog, Qt::Key_Escape);
    else if (act == "close")
        dialog->findChild<QPushButton*>(QStringLiteral("CloseButton"))->click();
    else if (act == "continue")
        cont->click();
    else if (act == "restart")
        dialog->findChild<QPushButton*>(QStringLiteral("RestartButton"))->click();
}

void answerModal(const QByteArray& action) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        say(QStringLiteral("box title: ") + box->windowTitle());
        say(QStringLiteral("box: ") + box->text());
        box->done(QMessageBox::Ok);
        return;
    }
    if (modal->objectName() == u"CrashDialog") {
        answerCrashDialog(qobject_cast<QDialog*>(modal), action);
        return;
    }
    auto* send = modal->findChild<QPushButton*>(QStringLiteral("DontSendButton"));
    if (!send)
        return;
    auto* check = modal->findChild<QCheckBox*>(QStringLiteral("TerminateCheck"));
    const bool checkShown = check && check->isVisibleTo(modal);
    static QWidget* reported = nullptr;
    if (action == "wait") {
        // Leave the dialog to a person (or a screenshot).
        if (reported != modal)
            say(QStringLiteral("dialog: waiting"));
        reported = modal;
        return;
    }
    say(QStringLiteral("dialog: check box %1").arg(checkShown ? "shown" : "hidden"));
    if (checkShown && action.startsWith("tick-"))
        check->setChecked(true);
    if (action.endsWith("escape"))
        QTest::keyClick(modal, Qt::Key_Escape);
    else
        send->click();
}

} // namespace

int main(int argc, char** argv) {
    // A restarted instance inherits the output of the first, whose reader
    // may be gone: its lines must not end it.
    std::signal(SIGPIPE, SIG_IGN);
    char** const end = argv + argc;
    char** const separator = std::find_if(
        argv + 1, end, [](const char* argument) { return std::strcmp(argument, "--") == 0; });
    const auto probeArgument = [argv, separator](int index) -> const char* {
        return argv + index < separator ? argv[index] : nullptr;
    };
    const QByteArray how = QByteArray(probeArgument(1));
    const int errors = QByteArray(probeArgument(2)).toInt();
    const QByteArray action =
        probeArgument(3) ? QByteArray(probeArgument(3)) : QByteArray("dont-send");

    rozpakuj::ProgramHooks hooks;
    hooks.afterApplicationObject = [action] {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [action] { answerModal(action); });
        timer->start(20);
    };
    if (how == "start-up-throw") {
        const QByteArray name = QByteArray(probeArgument(2));
        hooks.duringStartUp = [name] {
            say(QStringLiteral("starting up"));
            if (name == "EDBEditError")
                throw rozpakuj::EDBEditError(QStringLiteral(
                    "Wartość w polu \"Archiwum\" jest niepoprawna. Popraw ją i spróbuj znowu."));
            if (name == "EAbort")
                throw rozpakuj::EAbort(QString());
            throw rozpakuj::Exception(QStringLiteral("Błąd podczas uruchamiania"));
        };
    }
    hooks.afterShow = [how, errors](rozpakuj::TForm1& form) {
        say(QStringLiteral("shown"));
        if (how == "button") {
            QTimer::singleShot(0, &form, [&form] {
                QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button1")),
                                  Qt::LeftButton);
            });
        } else if (how == "errors" || how == "abort") {
            // One error at a time: an error raised while the previous one's
            // dialog runs its own event loop would be answered without a report.
            const int count = how == "abort" ? 1 : errors;
            auto* ticker = new QTimer(&form);
            QObject::connect(ticker, &QTimer::timeout, &form, [&form, ticker, count, how] {
                static int raised = 0;
                if (QApplication::activeModalWidget())
                    return;
                if (raised == count) {
                    ticker->stop();
                    say(QStringLiteral("closing"));
                    closeWindow(form);
                    return;
                }
                ++raised;
                say(QStringLiteral("raising %1").arg(raised));
                if (how == "abort")
                    throw rozpakuj::EAbort(QString());
                raiseError(QStringLiteral("Błąd próbny %1").arg(raised));
            });
            ticker->start(30);
        } else if (how == "fields") {
            // The offscreen platform has no window manager to hand the
            // activation back to the window when a box closes.
            form.activateWindow();
            if (!QTest::qWaitForWindowActive(&form))
                say(QStringLiteral("window never active"));
            QWidget* focus = QApplication::focusWidget();
            say(QStringLiteral("archive: ") +
                form.findChild<QLineEdit*>(QStringLiteral("ArchEd"))->text());
            say(QStringLiteral("target: ") +
                form.findChild<QLineEdit*>(QStringLiteral("bazaFn"))->text());
            say(QStringLiteral("focus: ") + (focus ? focus->objectName() : QString()));
            QTimer::singleShot(0, &form, [&form] { closeWindow(form); });
        } else {
            QTimer::singleShot(0, &form, [&form] { closeWindow(form); });
        }
    };
    std::vector<char*> programArguments{argv[0]};
    if (separator != end)
        programArguments.insert(programArguments.end(), separator + 1, end);
    programArguments.push_back(nullptr);
    return rozpakuj::runProgram(int(programArguments.size()) - 1, programArguments.data(), hooks);
}

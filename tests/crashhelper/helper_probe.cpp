// The crash helper with its dialog answered as ROZPAKUJ_CRASH_ANSWER says:
// "close", "restart", "escape", "wait" (never: the dialog stays), or "type"
// (opens the send assistant, types "Jan Kowalski" as the contact name, says
// "typed" and waits). Says what the dialog showed on
// standard output, which it shares with the crashed program.
#include "CrashHelper.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    rozpakuj::crashhelper::CrashHelperHooks hooks;
    hooks.screenlessCounts = true;
    hooks.afterApplicationCreated = [] {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            static QDialog* seen = nullptr;
            const QByteArray answer = qgetenv("ROZPAKUJ_CRASH_ANSWER");
            if (answer == "type" && dialog && dialog->objectName() == u"SendAssistant" &&
                dialog != seen) {
                seen = dialog;
                dialog->findChild<QLineEdit*>(QStringLiteral("NameEdit"))
                    ->setText(QStringLiteral("Jan Kowalski"));
                std::printf("typed\n");
                std::fflush(stdout);
                return;
            }
            if (!dialog || dialog->objectName() != u"CrashDialog" || dialog == seen)
                return;
            seen = dialog;
            auto* cont = dialog->findChild<QPushButton*>(QStringLiteral("ContinueButton"));
            std::printf("crash dialog: %s, continue %s\n", qPrintable(dialog->windowTitle()),
                        cont && cont->isEnabled() ? "enabled" : "disabled");
            QStringList sizes;
            for (const QSize& size : dialog->windowIcon().availableSizes())
                sizes << QString::number(size.width());
            std::printf("crash dialog icon: %s\n", qPrintable(sizes.join(u' ')));
            std::fflush(stdout);
            if (answer == "type") {
                // Opened from the event loop: this timer goes on meanwhile.
                auto* send = dialog->findChild<QPushButton*>(QStringLiteral("SendButton"));
                QTimer::singleShot(0, send, &QPushButton::click);
            } else if (answer == "restart")
                dialog->findChild<QPushButton*>(QStringLiteral("RestartButton"))->click();
            else if (answer == "wait")
                return;
            else if (answer == "escape")
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->findChild<QPushButton*>(QStringLiteral("CloseButton"))->click();
        });
        timer->start(20);
    };
    return rozpakuj::crashhelper::runCrashHelper(argc, argv, hooks);
}

// Runs the program and ends it the way the argument says, so a test can check
// the exit code of a real run: "button" clicks Button1, "window-system" sends
// the window system's close request, "start-up" expects start-up to fail and
// closes whatever box it shows, printing the box's text.
#include "Program.h"
#include "TForm1.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const QByteArray how = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    rozpakuj::ProgramHooks hooks;
    hooks.afterApplicationCreated = [] {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                std::printf("box: %s\n", qPrintable(box->text()));
                std::fflush(stdout);
                box->done(QMessageBox::Ok);
            }
        });
        timer->start(20);
    };
    hooks.afterShow = [how](rozpakuj::TForm1& form) {
        QTimer::singleShot(0, &form, [&form, how] {
            std::puts("shown");
            std::fflush(stdout);
            if (how == "button") {
                QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button1")),
                                  Qt::LeftButton);
            } else {
                // The close box, the window menu's Close and Alt+F4 all reach the
                // program as this one window-system close request.
                QWindowSystemInterface::handleCloseEvent<
                    QWindowSystemInterface::SynchronousDelivery>(form.windowHandle());
            }
        });
    };
    return rozpakuj::runProgram(argc, argv, hooks);
}

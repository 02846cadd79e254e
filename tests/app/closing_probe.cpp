// Runs the program and closes its window the way the argument says, so a test
// can check the exit code of a real run.
#include "Program.h"
#include "TForm1.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool viaButton = argc > 1 && std::strcmp(argv[1], "button") == 0;
    return rozpakuj::runProgram(argc, argv, [viaButton](rozpakuj::TForm1& form) {
        QTimer::singleShot(0, &form, [&form, viaButton] {
            std::puts("closed");
            std::fflush(stdout);
            if (viaButton) {
                QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button1")),
                                  Qt::LeftButton);
            } else {
                // The close box, the window menu's Close and Alt+F4 all reach the
                // program as this one window-system close request.
                QWindowSystemInterface::handleCloseEvent<
                    QWindowSystemInterface::SynchronousDelivery>(form.windowHandle());
            }
        });
    });
}

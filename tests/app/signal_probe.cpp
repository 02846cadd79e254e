// Runs the real program for the termination-signal tests and says on stdout
// when the moment to send the signal has come:
//   idle                       "ready" once the window shows
//   restored ARCHIVE TARGET    restores, closes the completion box, then "ready"
//   restoring ARCHIVE TARGET   "ready" just before the restore starts (a
//                              target on a host that never answers keeps it
//                              running)
// The program then waits for the signal; a normal end prints "ended".
#include "Program.h"
#include "TFilenameEdit.h"
#include "TForm1.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray how = argc > 1 ? QByteArray(argv[1]) : QByteArray("idle");
    const QString archive = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString target = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

    rozpakuj::ProgramHooks hooks;
    hooks.afterApplicationCreated = [] {
        // Closes every box as a user who reads it would.
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                say(QStringLiteral("box: ") + box->text());
                box->done(QMessageBox::Ok);
            }
        });
        timer->start(20);
    };
    hooks.afterShow = [how, archive, target](rozpakuj::TForm1& form) {
        if (how == "idle") {
            say(QStringLiteral("ready"));
            return;
        }
        QTimer::singleShot(0, &form, [&form, how, archive, target] {
            form.findChild<rozpakuj::TFilenameEdit*>(QStringLiteral("ArchEd"))->setText(archive);
            form.findChild<rozpakuj::TFilenameEdit*>(QStringLiteral("bazaFn"))->setText(target);
            if (how == "restoring")
                say(QStringLiteral("ready"));
            QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("RozpakBtn")),
                              Qt::LeftButton);
            if (how == "restored")
                say(QStringLiteral("ready"));
        });
    };
    // Its own arguments are not the program's command line.
    const int code = rozpakuj::runProgram(1, argv, hooks);
    say(QStringLiteral("ended"));
    return code;
}

// What the user waits for after an error escapes an event handler: from the
// throw to the exception log's dialog on screen (its window's first expose),
// and to the end of the handling (report complete and stored). Each run is a
// fresh process whose first error it is, as after a failed restore: nothing
// is cached yet. Run by hand:
//   bench_exceptionlog [--runs N]
// Under Xvfb (QT_QPA_PLATFORM=xcb) the expose follows a real map.
#include "EFIBInterBaseError.h"
#include "Program.h"
#include "TForm1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QElapsedTimer clock_;
bool dialogSeen = false;

// Notes the dialog's first expose and answers it at once.
class DialogWatch : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Expose || dialogSeen || !clock_.isValid())
            return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || !window->isExposed())
            return false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() != window)
                continue;
            auto* dontSend = widget->findChild<QPushButton*>(QStringLiteral("DontSendButton"));
            if (!dontSend)
                continue;
            dialogSeen = true;
            std::printf("dialog-ms %.1f\n", double(clock_.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
            QTimer::singleShot(0, dontSend, &QPushButton::click);
        }
        return false;
    }
};

int once(char** argv) {
    rozpakuj::ProgramHooks hooks;
    hooks.afterApplicationCreated = [] { qApp->installEventFilter(new DialogWatch); };
    hooks.afterShow = [](rozpakuj::TForm1& form) {
        // As after a failed restore: a client error escapes the button's handler.
        QTimer::singleShot(300, &form, [] {
            clock_.start();
            throw rozpakuj::EFIBInterBaseError(
                QStringLiteral("Unable to complete network request to host.\r\n"), -902);
        });
        auto* poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, &form, [&form] {
            if (!dialogSeen || QApplication::activeModalWidget())
                return;
            std::printf("handled-ms %.1f\n", double(clock_.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
            form.close();
        });
        poll->start(1);
    };
    // "--once" is the benchmark's, not the program's command line.
    return rozpakuj::runProgram(1, argv, hooks);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--once")
        return once(argv);

    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList arguments = app.arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--runs"));
    if (at >= 0 && at + 1 < arguments.size())
        runs = std::max(1, arguments[at + 1].toInt());

    std::vector<double> dialog;
    std::vector<double> handled;
    for (int run = 0; run < runs; ++run) {
        QProcess process;
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--once")});
        if (!process.waitForFinished(60000)) {
            std::fprintf(stderr, "run %d did not end\n", run + 1);
            return 1;
        }
        double shown = -1;
        double done = -1;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (line.startsWith("dialog-ms "))
                shown = line.mid(10).toDouble();
            else if (line.startsWith("handled-ms "))
                done = line.mid(11).toDouble();
        }
        if (shown < 0 || done < 0) {
            std::fprintf(stderr, "run %d: no dialog seen\n%s", run + 1,
                         process.readAllStandardError().constData());
            return 1;
        }
        std::printf("run %d: dialog on screen %.1f ms, handling done %.1f ms\n", run + 1, shown,
                    done);
        dialog.push_back(shown);
        handled.push_back(done);
    }
    std::printf("median: dialog on screen %.1f ms (target <= 200), handling done %.1f ms\n",
                median(dialog), median(handled));
    return 0;
}

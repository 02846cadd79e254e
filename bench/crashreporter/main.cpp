// Crash reporter benchmark, run by hand under an X server (bench/crashreporter.sh
// starts a private Xvfb):
//   bench_crashreporter [--runs N] [--program PATH] [--plain PATH] [--fatal-signal-only]
// Prints medians of
//   1. start to window of the program (PATH, default build/rozpakuj: its
//      checksum self-test and settings parsing included) and of an empty Qt
//      window of the same size, each from process start to the window's map
//      event (an X client listening on the root window, no polling);
//   2. idle resident memory of both after two seconds;
//   3. exception to the crash reporter's full dialog on screen (first paint);
//   4. exception to the complete report;
//   5. a fatal signal (kill -SEGV of the program's window) to the crash
//      helper's dialog mapped, and to the program's end once the helper has
//      written the complete report (its dialog closed as soon as it is up);
//      minimum, median and maximum. --fatal-signal-only measures this alone.
//   6. with --plain, 1 and 2 again in pairs with the program's window made of
//      plain Qt widgets (bench_plainwindow).
// Internal modes: --empty-window W H, --dialog.
#include "TForm1.h"
#include "core/Exception.h"
#include "crashreport/CrashHandling.h"
#include "crashreport/CrashReporter.h"
#include "crashreport/CrashSession.h"
#include "settings/CrashReporterSettings.h"
#include "ui/CrashDialog.h"
#include "ui/CrashReporterWidgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace rozpakuj;
using namespace rozpakuj::errorreport;

qint64 monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Listens for windows being mapped anywhere on the display.
class MapWatcher {
public:
    MapWatcher() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr)
            return;
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        XSync(display_, True);
    }
    ~MapWatcher() {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    [[nodiscard]] bool ok() const { return display_ != nullptr; }

    struct Mapped {
        qint64 atNs;
        int width;
        int height;
        Window window;
    };
    // Blocks until a window whose title begins with `title` is mapped (or `timeoutMs` passes).
    std::optional<Mapped> waitFor(const QByteArray& title, int timeoutMs) {
        const qint64 deadline = monotonicNs() + qint64(timeoutMs) * 1000000;
        const int fd = ConnectionNumber(display_);
        while (monotonicNs() < deadline) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != MapNotify)
                    continue;
                const qint64 at = monotonicNs();
                if (nameOf(event.xmap.window).startsWith(title)) {
                    XWindowAttributes attributes;
                    XGetWindowAttributes(display_, event.xmap.window, &attributes);
                    return Mapped{at, attributes.width, attributes.height, event.xmap.window};
                }
            }
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            timeval wait{0, 100000};
            select(fd + 1, &set, nullptr, nullptr, &wait);
        }
        return std::nullopt;
    }

    // Asks `window` to close, as its close button does.
    void close(Window window) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    QByteArray nameOf(Window window) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        QByteArray name;
        if (XGetWindowProperty(display_, window, netWmName_, 0, 1024, False, utf8_, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            name = QByteArray(reinterpret_cast<const char*>(data), int(count));
            XFree(data);
        }
        return name;
    }

    Display* display_;
    Atom netWmName_ = 0;
    Atom utf8_ = 0;
};

struct WindowRun {
    double ms = 0;
    qint64 kib = 0;
    int width = 0;
    int height = 0;
};

std::optional<WindowRun> timeWindow(const QString& program, const QStringList& arguments,
                                    const QByteArray& title) {
    MapWatcher watcher;
    if (!watcher.ok())
        return std::nullopt;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 start = monotonicNs();
    process.start(program, arguments);
    const auto mapped = watcher.waitFor(title, 20000);
    if (!mapped) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    WindowRun run{double(mapped->atNs - start) / 1e6, 0, mapped->width, mapped->height};
    std::this_thread::sleep_for(std::chrono::seconds(2)); // idle
    run.kib = residentKiB(process.processId());
    process.kill();
    process.waitForFinished();
    return run;
}

int emptyWindow(int argc, char** argv, int width, int height) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("pusty"));
    window.resize(width, height);
    window.show();
    return app.exec();
}

// One exception while the window is made, as at a failed start-up; prints the
// time to the dialog's first paint and to the complete report.
int dialogChild(int argc, char** argv) {
    qputenv("ROZPAKUJ_CLIENT_LIBRARY", "/nonexistent/libfbclient.so.2");
    QApplication app(argc, argv);
    auto settings = CrashReporterSettings::load();
    if (!settings)
        return 3;
    QTemporaryDir folder;
    CrashReporter::Setup setup;
    setup.executableFolder = folder.path();
    qint64 thrown = 0;
    qint64 painted = 0;
    qint64 complete = 0;

    struct FirstPaint : QObject {
        qint64* at;
        explicit FirstPaint(qint64* target) : at(target) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (*at == 0 && event->type() == QEvent::Paint) {
                auto* widget = qobject_cast<QWidget*>(watched);
                if (widget && widget->window()->objectName() == u"CrashDialog")
                    *at = monotonicNs();
            }
            return false;
        }
    } firstPaint(&painted);
    app.installEventFilter(&firstPaint);

    CrashReporter::Effects effects = CrashReporterWidgets::effects();
    effects.fullDialog = [&](CrashSession& session) {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (complete == 0 && !session.reportCompleting())
                complete = monotonicNs();
            auto* dialog = qobject_cast<CrashDialog*>(QApplication::activeModalWidget());
            if (complete != 0 && painted != 0 && dialog != nullptr)
                dialog->done(CrashDialog::choiceCode(CrashDialogChoice::Continue));
        });
        poll.start(2);
        return CrashReporterWidgets::runFullDialog(session);
    };
    CrashReporter reporter(*settings, effects, setup);
    try {
        TForm1 form;
    } catch (...) {
        thrown = monotonicNs();
        reporter.handle(std::current_exception(), true);
    }
    std::printf("dialog %.1f\nreport %.1f\n", double(painted - thrown) / 1e6,
                double(complete - thrown) / 1e6);
    return 0;
}

void warmCache(const QString& path);

// --- fatal signals through the crash helper ---------------------------------

struct SignalRun {
    double dialogMs = 0; // kill -SEGV to the helper's dialog mapped
    double reportMs = 0; // kill -SEGV to the program's end, the report written
};

// One run of a copy of the program and its helper in a folder of their own
// (the report is written beside them): its window up, SIGSEGV, the helper's
// dialog closed at once, so the program ends when the report is complete.
std::optional<SignalRun> timeFatalSignal(const QString& folder) {
    // The display is opened right after the previous run's helper closed its
    // connection; now and then the server refuses the first attempt.
    std::optional<MapWatcher> opened;
    for (int attempt = 0; attempt < 3 && !(opened && opened->ok()); ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        opened.emplace();
    }
    MapWatcher& watcher = *opened;
    if (!watcher.ok()) {
        std::fprintf(stderr, "fatal signal run: the display cannot be opened\n");
        return std::nullopt;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(folder + QStringLiteral("/rozpakuj"), {});
    if (!watcher.waitFor("Rozpakowanie archiwum", 20000)) {
        std::fprintf(stderr, "fatal signal run: the program's window never appeared\n");
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // settled
    const qint64 sent = monotonicNs();
    ::kill(pid_t(process.processId()), SIGSEGV);
    const auto dialog = watcher.waitFor("rozpakuj", 20000);
    if (!dialog) {
        std::fprintf(stderr, "fatal signal run: the helper's dialog never appeared\n");
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    watcher.close(dialog->window);
    process.waitForFinished(30000);
    const qint64 ended = monotonicNs();
    return SignalRun{double(dialog->atNs - sent) / 1e6, double(ended - sent) / 1e6};
}

// Medians over `runs` of timeFatalSignal, printed.
void printFatalSignalFigures(const QString& program, int runs) {
    QTemporaryDir folder;
    const QString helper =
        QFileInfo(program).absolutePath() + QStringLiteral("/rozpakuj-crashhelper");
    if (!QFile::copy(program, folder.filePath(QStringLiteral("rozpakuj"))) ||
        !QFile::copy(helper, folder.filePath(QStringLiteral("rozpakuj-crashhelper")))) {
        std::fprintf(stderr, "no program and helper to copy beside %s\n", qPrintable(program));
        return;
    }
    warmCache(folder.filePath(QStringLiteral("rozpakuj")));
    warmCache(folder.filePath(QStringLiteral("rozpakuj-crashhelper")));
    timeFatalSignal(folder.path()); // warm-up, not counted
    std::vector<double> dialog, report;
    for (int i = 0; i < runs; ++i) {
        if (const auto run = timeFatalSignal(folder.path())) {
            dialog.push_back(run->dialogMs);
            report.push_back(run->reportMs);
        }
    }
    if (dialog.empty()) {
        std::fprintf(stderr, "fatal signal: no run reached the helper's dialog\n");
        return;
    }
    const auto print = [](const char* what, const std::vector<double>& values, int goal) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        std::printf("%s median %7.1f ms  (min %.1f, max %.1f; goal <= %d, %zu runs)\n", what,
                    median(values), *low, *high, goal, values.size());
    };
    print("fatal signal to helper's dialog mapped:", dialog, 200);
    print("fatal signal to complete report written:", report, 500);
}

void warmCache(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        while (!file.read(1 << 20).isEmpty()) {
        }
}

// Paired runs of the program and of its window made of plain Qt widgets
// (bench_plainwindow at `plain`), one after the other, so that the machine's
// noise falls on both; prints the medians and the median of the ratios.
void comparePlainWindow(const QString& program, const QString& plain, int runs) {
    warmCache(plain);
    timeWindow(plain, {}, "Zwyk");
    std::vector<double> ours, other, timeRatio, oursKiB, otherKiB, memoryRatio;
    for (int i = 0; i < runs; ++i) {
        const auto a = timeWindow(program, {}, "Rozpakowanie archiwum");
        const auto b = timeWindow(plain, {}, "Zwyk");
        if (!a || !b || b->ms <= 0 || b->kib <= 0)
            continue;
        ours.push_back(a->ms);
        other.push_back(b->ms);
        timeRatio.push_back(a->ms / b->ms);
        oursKiB.push_back(double(a->kib));
        otherKiB.push_back(double(b->kib));
        memoryRatio.push_back(double(a->kib) / double(b->kib));
    }
    if (timeRatio.empty()) {
        std::fprintf(stderr, "the plain-Qt window never appeared\n");
        return;
    }
    const auto [low, high] = std::minmax_element(timeRatio.begin(), timeRatio.end());
    std::printf("paired with the plain-Qt window (%zu pairs):\n", timeRatio.size());
    std::printf("  start to window:      ours %7.1f ms   plain Qt %7.1f ms   ratio %.2f "
                "(%.2f-%.2f)  (goal <= 1.15)\n",
                median(ours), median(other), median(timeRatio), *low, *high);
    std::printf("  idle resident memory: ours %7.1f MB   plain Qt %7.1f MB   ratio %.2f  "
                "(goal <= 1.15)\n",
                median(oursKiB) / 1024, median(otherKiB) / 1024, median(memoryRatio));
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--empty-window" && argc > 3)
        return emptyWindow(argc, argv, atoi(argv[2]), atoi(argv[3]));
    if (mode == "--dialog")
        return dialogChild(argc, argv);

    QCoreApplication app(argc, argv);
    int runs = 5;
    QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../../rozpakuj");
    QString plain;
    bool fatalSignalOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--fatal-signal-only") {
            fatalSignalOnly = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (QByteArray(argv[i]) == "--runs")
            runs = std::max(1, atoi(argv[i + 1]));
        else if (QByteArray(argv[i]) == "--program")
            program = QString::fromLocal8Bit(argv[i + 1]);
        else if (QByteArray(argv[i]) == "--plain")
            plain = QString::fromLocal8Bit(argv[i + 1]);
        ++i;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X server: run bench/crashreporter.sh\n");
        return 2;
    }
    const QString self = QCoreApplication::applicationFilePath();
    warmCache(program);
    warmCache(self);
    if (fatalSignalOnly) {
        std::printf("runs: %d\n", runs);
        printFatalSignalFigures(program, runs);
        return 0;
    }

    std::vector<double> ours, empty, dialog, report;
    std::vector<double> oursKiB, emptyKiB;
    int width = 0, height = 0;
    // Warm-up runs are not counted.
    timeWindow(program, {}, "Rozpakowanie archiwum");
    for (int i = 0; i < runs; ++i) {
        if (const auto run = timeWindow(program, {}, "Rozpakowanie archiwum")) {
            ours.push_back(run->ms);
            oursKiB.push_back(double(run->kib));
            width = run->width;
            height = run->height;
        }
    }
    if (width == 0) {
        std::fprintf(stderr, "the program's window never appeared\n");
        return 1;
    }
    const QStringList emptyArguments{QStringLiteral("--empty-window"), QString::number(width),
                                     QString::number(height)};
    timeWindow(self, emptyArguments, "pusty");
    for (int i = 0; i < runs; ++i) {
        if (const auto run = timeWindow(self, emptyArguments, "pusty")) {
            empty.push_back(run->ms);
            emptyKiB.push_back(double(run->kib));
        }
    }
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.start(self, {QStringLiteral("--dialog")});
        child.waitForFinished(60000);
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2 && parts[0] == "dialog")
                dialog.push_back(parts[1].toDouble());
            if (parts.size() == 2 && parts[0] == "report")
                report.push_back(parts[1].toDouble());
        }
    }

    const double ms = median(ours), emptyMs = median(empty);
    const double kib = median(oursKiB), emptyK = median(emptyKiB);
    std::printf("runs: %d, window %dx%d\n", runs, width, height);
    std::printf("start to window:      ours %7.1f ms   empty window %7.1f ms   ratio %.2f  "
                "(goal <= 1.20)\n",
                ms, emptyMs, emptyMs > 0 ? ms / emptyMs : 0.0);
    std::printf("idle resident memory: ours %7.1f MB   empty window %7.1f MB   ratio %.2f  "
                "(goal <= 1.20)\n",
                kib / 1024, emptyK / 1024, emptyK > 0 ? kib / emptyK : 0.0);
    std::printf("exception to full dialog on screen: %7.1f ms  (goal <= 200)\n", median(dialog));
    std::printf("exception to complete report:       %7.1f ms  (goal <= 500)\n", median(report));
    printFatalSignalFigures(program, runs);
    if (!plain.isEmpty())
        comparePlainWindow(program, plain, runs);
    return 0;
}

#include "Program.h"

#include "AppIcon.h"
#include "AppTexts.h"
#include "Application.h"
#include "CommandLine.h"
#include "DisplayCheck.h"
#include "PolishQtTexts.h"
#include "TForm1.h"
#include "WindowLossWatch.h"
#include "core/SessionBus.h"
#include "core/TerminationSignals.h"
#include "ui/ErrorReporting.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace rozpakuj {
namespace {

// What is left of the command line once Qt took its own arguments.
QStringList programArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    return arguments;
}

} // namespace

int runProgram(int argc, char** argv, const ProgramHooks& hooks) {
    // Usage needs no display, and nothing else of the program.
    if (CommandLine::asksForHelp(argc, argv)) {
        std::fputs(AppTexts::usage().toUtf8().constData(), stdout);
        return 0;
    }
    // Qt would abort in the application object without a display, and the
    // crash reporter would take that for a crash: one line says what is missing.
    if (DisplayCheck::displayMissing(argc, argv)) {
        std::fprintf(stderr, "%s\n", DisplayCheck::MissingMessage);
        return 1;
    }
    // Qt asks for the session bus on its own; without one announced, none is started.
    SessionBus::keepFromStarting();
    // Before the window loads the client library, which chains to these.
    installTerminationSignals();
    // Every throw, the standard library's included, records where it happened.
    errorreport::installThrowHook();
    errorreport::installFatalSignalHandling();

    // Every coordinate of the window is in pixels at any screen resolution.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // Error reports read debug information from local files only; the symbolizer
    // drops this variable on its worker thread, where changing the environment
    // would race the threads reading it, so it goes now, while this is the only one.
    ::unsetenv("DEBUGINFOD_URLS");

    Application app(argc, argv);
    if (hooks.afterApplicationObject)
        hooks.afterApplicationObject();
    // The crash reporter comes before the program's own start-up: it reads its
    // settings, starts testing the executable's checksum and starts its
    // thread; nothing of it when its settings switch it off.
    errorreport::InstalledCrashReporter crashReporter;
    Application::setTitle(QStringLiteral("Rozpakowywanie Firebird/InterBase"));
    QApplication::setApplicationName(QStringLiteral("rozpakuj"));
    QGuiApplication::setDesktopFileName(QStringLiteral("rozpakuj"));
    QApplication::setWindowIcon(AppIcon::applicationIcon());
    installPolishQtTexts();
    errorreport::removeLeftovers();
    // Errors escaping an event handler go to the exception log first, then
    // what it declines to the crash reporter; the program goes on afterwards.
    if (auto exceptionLog = errorreport::exceptionLogHandler())
        app.addExceptionHandler(std::move(exceptionLog));
    if (auto declined = crashReporter.handler())
        app.addExceptionHandler(std::move(declined));
    if (hooks.afterApplicationCreated)
        hooks.afterApplicationCreated();
    const CommandLine::Request request =
        CommandLine::read(programArguments(argc, argv), QDir::currentPath());

    std::unique_ptr<TForm1> form;
    try {
        if (hooks.duringStartUp)
            hooks.duringStartUp();
        form = std::make_unique<TForm1>();
    } catch (...) {
        // Nothing can go on without the window: the crash reporter ends the
        // process (code 1, or 2 after a restart); without it, a plain box.
        crashReporter.startUpFailed(std::current_exception());
        Application::showException(std::current_exception());
        return 1;
    }
    // Nothing of the program shows before the checksum's verdict.
    crashReporter.beforeFirstWindow();
    if (!request.archive.isEmpty())
        form->openArchive(request.archive);
    {
        form->show();
        const WindowLossWatch windowLoss(*form);
        // Over the window, which stays open and empty behind it.
        if (request.refusal)
            form->refuseCommandLine(*request.refusal);
        if (hooks.afterShow)
            hooks.afterShow(*form);
        app.exec();
    }
    form.reset();
    app.clearExceptionHandlers();
    return 0;
}

} // namespace rozpakuj

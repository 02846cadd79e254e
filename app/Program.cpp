#include "Program.h"

#include "AppIcon.h"
#include "Application.h"
#include "ExceptionLog.h"
#include "TForm1.h"
#include "ThrowHook.h"
#include "WorkingFolder.h"
#include "crashreport/CrashReporter.h"
#include "ui/CrashReporterWidgets.h"

#include <memory>

namespace rozpakuj {

using errorreport::CrashReporter;
using errorreport::ExceptionLog;
using errorreport::WorkingFolder;

int runProgram(int argc, char** argv, const ProgramHooks& hooks) {
    // Every throw, the standard library's included, records where it happened.
    errorreport::ThrowHook::install();

    // Every coordinate of the window is in pixels at any screen resolution.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    Application app(argc, argv);
    if (hooks.afterApplicationObject)
        hooks.afterApplicationObject();
    // The crash reporter comes before the program's own start-up: it reads its
    // settings, starts testing the executable's checksum and starts its
    // thread. Null when its settings switch it off.
    const std::unique_ptr<CrashReporter> crashReporter =
        CrashReporter::install(errorreport::CrashReporterWidgets::effects());
    Application::setTitle(QStringLiteral("Rozpakowywanie Firebird/InterBase"));
    QApplication::setApplicationName(QStringLiteral("rozpakuj"));
    QGuiApplication::setDesktopFileName(QStringLiteral("rozpakuj"));
    QApplication::setWindowIcon(AppIcon::applicationIcon());
    WorkingFolder::removeLeftovers();
    // Errors escaping an event handler go to the exception log first.
    std::shared_ptr<ExceptionLog> exceptionLog = ExceptionLog::fromCompiledSettings();
    if (exceptionLog) {
        app.addExceptionHandler(
            [exceptionLog](std::exception_ptr error) { return exceptionLog->handle(error); });
    }
    // What the exception log declines; the program goes on afterwards.
    if (crashReporter) {
        app.addExceptionHandler([reporter = crashReporter.get()](std::exception_ptr error) {
            return reporter->handle(error, true);
        });
    }
    if (hooks.afterApplicationCreated)
        hooks.afterApplicationCreated();

    std::unique_ptr<TForm1> form;
    try {
        if (hooks.duringStartUp)
            hooks.duringStartUp();
        form = std::make_unique<TForm1>();
    } catch (...) {
        // Nothing can go on without the window: the crash reporter ends the
        // process (code 1, or 2 after a restart); without it, a plain box.
        if (crashReporter)
            crashReporter->handle(std::current_exception(), false);
        Application::showException(std::current_exception());
        return 1;
    }
    // Nothing of the program shows before the checksum's verdict.
    if (crashReporter)
        crashReporter->finishSelfTest();
    form->show();
    if (hooks.afterShow)
        hooks.afterShow(*form);
    app.exec();
    form.reset();
    app.clearExceptionHandlers();
    return 0;
}

} // namespace rozpakuj

#include "Program.h"

#include "AppIcon.h"
#include "Application.h"
#include "PolishQtTexts.h"
#include "TForm1.h"
#include "core/TerminationSignals.h"
#include "ui/ErrorReporting.h"

#include <memory>

namespace rozpakuj {

int runProgram(int argc, char** argv, const ProgramHooks& hooks) {
    // Before the window loads the client library, which chains to these.
    installTerminationSignals();
    // Every throw, the standard library's included, records where it happened.
    errorreport::installThrowHook();
    errorreport::installFatalSignalHandling();

    // Every coordinate of the window is in pixels at any screen resolution.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    Application app(argc, argv);
    Application::setTitle(QStringLiteral("Rozpakowywanie Firebird/InterBase"));
    QApplication::setApplicationName(QStringLiteral("rozpakuj"));
    QGuiApplication::setDesktopFileName(QStringLiteral("rozpakuj"));
    QApplication::setWindowIcon(AppIcon::applicationIcon());
    installPolishQtTexts();
    errorreport::removeLeftovers();
    // Errors escaping an event handler go to the exception log first.
    if (auto exceptionLog = errorreport::exceptionLogHandler())
        app.addExceptionHandler(std::move(exceptionLog));
    if (hooks.afterApplicationCreated)
        hooks.afterApplicationCreated();

    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
    } catch (...) {
        // Nothing can go on without the window.
        Application::showException(std::current_exception());
        return 1;
    }
    form->show();
    if (hooks.afterShow)
        hooks.afterShow(*form);
    app.exec();
    form.reset();
    return 0;
}

} // namespace rozpakuj

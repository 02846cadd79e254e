/*
 * Routes exceptions that escape event delivery. notify catches them and passes them to
 * handleException, which offers each one to the registered handlers in order. When no handler
 * accepts it, a single error box is shown. The title is a file-level string that the static
 * accessors share.
 */
#include "Application.h"

#include "AppLog.h"
#include "MessageBoxes.h"
#include "core/Exception.h"

namespace rozpakuj {

namespace {
QString applicationTitle;

// Uses fixed English text when exceptionMessage finds no message.
QString messageOf(const std::exception_ptr& error) {
    return exceptionMessage(error).value_or(QStringLiteral("Unknown exception"));
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

Application::~Application() = default;

QString Application::title() {
    return applicationTitle;
}

void Application::setTitle(const QString& title) {
    applicationTitle = title;
}

void Application::addExceptionHandler(ExceptionHandler handler) {
    handlers_.push_back(std::move(handler));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleException(std::current_exception());
        // Returning false reports the event as unhandled; the message loop keeps running.
        return false;
    }
}

void Application::handleException(std::exception_ptr error) {
    // The first handler that returns true ends the chain; later handlers and the box are skipped.
    for (const auto& handler : handlers_) {
        if (handler(error))
            return;
    }
    // A silent abort is dropped; anything else is shown once, even when an
    // event delivered while its box is open throws again.
    if (isAbort(error) || showing_)
        return;
    // The flag is set before the box runs its own event loop, so an exception thrown inside that
    // loop returns early instead of opening a second box. The flag is cleared afterwards even when
    // showing failed, because the catch swallows the failure.
    showing_ = true;
    try {
        showException(error);
    } catch (...) {
        qCDebug(appLog) << "the error box failed:"
                        << exceptionMessage(std::current_exception()).value_or(QString());
    }
    showing_ = false;
}

void Application::showException(std::exception_ptr error) {
    MessageBoxes::messageBox(messageOf(error), title(), mb::Ok | mb::IconError);
}

} // namespace rozpakuj

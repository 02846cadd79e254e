#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <vector>

namespace rozpakuj {

// The application object. Every exception that escapes an event handler ends
// up in notify(); the registered handlers are asked in order (the exception
// log first, then the crash reporter), and when none takes it the standard
// handling shows its message. The message loop goes on afterwards.
class Application : public QApplication {
    Q_OBJECT
public:
    // Returns true when the handler took the exception (reported it).
    using ExceptionHandler = std::function<bool(std::exception_ptr)>;

    Application(int& argc, char** argv);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The application title: caption of plain message boxes.
    static QString title();
    static void setTitle(const QString& title);

    void addExceptionHandler(ExceptionHandler handler);
    void clearExceptionHandlers() { handlers_.clear(); }
    // What notify() does with a caught exception; public so start-up code can
    // hand over exceptions it catches itself.
    void handleException(std::exception_ptr error);

    // The standard handling: a box with the exception's message.
    static void showException(std::exception_ptr error);

private:
    std::vector<ExceptionHandler> handlers_;
    bool showing_ = false;
};

} // namespace rozpakuj

#include "BlockingCall.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <memory>

namespace rozpakuj {

void BlockingCall::run(const std::function<void()>& work) {
    // Without an application object there is no event loop to keep alive.
    if (!QCoreApplication::instance()) {
        work();
        return;
    }

    std::exception_ptr failure;
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    // Queued, so a worker that ends before exec() starts still ends the loop.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();

    if (failure)
        std::rethrow_exception(failure);
}

} // namespace rozpakuj

// Which thread counts as the user-interface thread: the application object's,
// and none while there is no application object.
#include "core/UiThread.h"

#include <QtTest>

#include <memory>

class TestUiThread : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isUiThread_data() {
        QTest::addColumn<bool>("withApplication");
        QTest::addColumn<bool>("onOtherThread");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no application object") << false << false << false;
        QTest::newRow("no application object, another thread") << false << true << false;
        QTest::newRow("the application object's thread") << true << false << true;
        QTest::newRow("another thread") << true << true << false;
    }

    // The main function makes no application object, so each row creates one itself as needed. The
    // unique_ptr destroys it at the end of the row, before the next one begins.
    void isUiThread() {
        QFETCH(bool, withApplication);
        QFETCH(bool, onOtherThread);
        QFETCH(bool, expected);
        int argc = 1;
        char name[] = "tst_uithread";
        char* argv[] = {name, nullptr};
        std::unique_ptr<QCoreApplication> app;
        if (withApplication)
            app = std::make_unique<QCoreApplication>(argc, argv);
        // Starting from the opposite of the expected answer means that a thread which never ran
        // the lambda fails the comparison.
        bool answer = !expected;
        if (onOtherThread) {
            std::unique_ptr<QThread> thread(
                QThread::create([&answer] { answer = rozpakuj::isUiThread(); }));
            thread->start();
            // wait returns after the thread has finished, so its write to answer is seen before
            // the comparison reads it.
            thread->wait();
        } else {
            answer = rozpakuj::isUiThread();
        }
        QCOMPARE(answer, expected);
    }
};

// The cases make and remove the application object themselves.
QTEST_APPLESS_MAIN(TestUiThread)
#include "tst_uithread.moc"

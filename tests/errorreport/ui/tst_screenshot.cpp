#include "ui/Screenshot.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

using namespace rozpakuj::errorreport;

class TestScreenshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void activeWindowIsGrabbed() {
        QWidget window;
        window.setFixedSize(321, 123);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QImage image = Screenshot::take();
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(321, 123) * window.devicePixelRatio());
    }

    void withoutAnActiveWindowTheDesktopIsGrabbed() {
        QVERIFY(QApplication::activeWindow() == nullptr);
        QRect desktop;
        for (const QScreen* screen : QGuiApplication::screens())
            desktop = desktop.united(screen->geometry());
        const QImage image = Screenshot::take();
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), desktop.size());
    }
};

QTEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"

#include "ui/ScrShotForm.h"
#include "ui/Screenshot.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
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

    // A click on the thumbnail hands the picture to the desktop's opener. The opener can start
    // and still find no program for it (xdg-open exits 3, "no method available"): the user
    // hears a beep then, as when no opener starts at all.
    void openerThatFindsNoProgramBeeps_data() {
        QTest::addColumn<QByteArray>("opener"); // the stand-in xdg-open; empty: none on PATH
        QTest::addColumn<bool>("beeps");
        QTest::newRow("a program took it") << QByteArray("exit 0") << false;
        QTest::newRow("no method available") << QByteArray("exit 3") << true;
        QTest::newRow("the program failed") << QByteArray("exit 4") << true;
        QTest::newRow("opener killed") << QByteArray("kill -KILL $$") << true;
        QTest::newRow("no opener") << QByteArray() << true;
    }
    void openerThatFindsNoProgramBeeps() {
        QFETCH(QByteArray, opener);
        QFETCH(bool, beeps);
        QTemporaryDir bin;
        QTemporaryDir work;
        const QString record = bin.filePath(QStringLiteral("opened"));
        if (!opener.isEmpty()) {
            QFile script(bin.filePath(QStringLiteral("xdg-open")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // Its process id first, then the path it was given: both are there once the
            // record is.
            const QByteArray to = QFile::encodeName(record);
            script.write("#!/bin/sh\nPATH=/usr/bin:/bin\necho $$ > '" + to +
                         ".pid'\nprintf '%s' \"$1\" > '" + to + ".part'\nmv '" + to + ".part' '" +
                         to + "'\n" + opener + "\n");
            script.close();
            QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()));
        QImage shot(40, 30, QImage::Format_RGB32);
        shot.fill(Qt::white);
        ScrShotForm form(shot, work.path());
        QSignalSpy failed(&form, &ScrShotForm::noImageProgram);
        form.show();
        QTest::mouseClick(form.findChild<QLabel*>(QStringLiteral("ScrShotImg")), Qt::LeftButton);
        qputenv("PATH", path);
        if (!opener.isEmpty()) {
            QTRY_VERIFY(QFile::exists(record));
            QFile opened(record);
            QVERIFY(opened.open(QIODevice::ReadOnly));
            QCOMPARE(QFile::decodeName(opened.readAll()), form.editedFilePath());
        }
        if (beeps) {
            QTRY_COMPARE(failed.count(), 1);
        } else {
            // The form hears of the opener's end where its process is reaped: once the process
            // is gone, a failure would have been told; and whatever that handling queued has run
            // once a call queued behind it has.
            QFile pidFile(record + QStringLiteral(".pid"));
            QVERIFY(pidFile.open(QIODevice::ReadOnly));
            const QString proc =
                QStringLiteral("/proc/") + QString::fromLatin1(pidFile.readAll().trimmed());
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(proc), 30000);
            bool passed = false;
            QMetaObject::invokeMethod(
                &form, [&passed] { passed = true; }, Qt::QueuedConnection);
            QTRY_VERIFY(passed);
            QCOMPARE(failed.count(), 0);
        }
    }
};

QTEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"

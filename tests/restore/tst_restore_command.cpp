// The restore button's command, against a recording window and the real server.
#include "EFIBClientError.h"
#include "EFIBInterBaseError.h"
#include "EFIBRestoreIncompleteError.h"
#include "FirebirdFixture.h"
#include "RestoreCommand.h"
#include "RestoreWindow.h"
#include "TRestoreService.h"
#include "core/MessageBoxStyle.h"

#include <QtTest>

using namespace rozpakuj;
using rozpakuj::test::FirebirdFixture;

namespace {

// Records every call in order, and whether it came from the thread that made it.
class RecordingWindow : public RestoreWindow {
public:
    QString archive;
    QString target;
    QStringList calls;
    bool offThread = false;

    QString archiveText() const override { return archive; }
    QString targetText() const override { return target; }
    void setRestoreButtonEnabled(bool enabled) override {
        record(QStringLiteral("button %1").arg(enabled ? "on" : "off"));
    }
    void setWaitLabelVisible(bool visible) override {
        record(QStringLiteral("label %1").arg(visible ? "shown" : "hidden"));
    }
    void repaintNow() override { record(QStringLiteral("repaint")); }
    int messageBox(const QString& text, const QString& caption, unsigned style) override {
        record(QStringLiteral("box [%1] [%2] %3").arg(caption, text).arg(style, 0, 16));
        return mb::IdOk;
    }
    void showMessage(const QString& text) override {
        record(QStringLiteral("message [%1]").arg(text));
    }

private:
    void record(const QString& call) {
        offThread = offThread || QThread::currentThread() != thread_;
        calls.append(call);
    }
    QThread* thread_ = QThread::currentThread();
};

const QString Completed = QStringLiteral("box [Informacja] [Zakończono rozpakowywanie] 0");
const QString Failed = QStringLiteral("message [Wystąpił błąd podczas próby archiwizacji]");

} // namespace

class TestRestoreCommand : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FirebirdFixture> fixture_;
    std::unique_ptr<TRestoreService> service_;
    int next_ = 0;

    QString freshTarget() { return fixture_->path(QStringLiteral("command-%1.fdb").arg(++next_)); }

private Q_SLOTS:
    void initTestCase() {
        fixture_ = std::make_unique<FirebirdFixture>(FirebirdFixture::Route::Server);
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        service_ = std::make_unique<TRestoreService>();
        service_->setParams(FirebirdFixture::params());
    }

    void restoreCompletes_data() {
        QTest::addColumn<QString>("quoting");
        QTest::addColumn<bool>("quoteInside");
        QTest::newRow("plain") << "%1" << false;
        QTest::newRow("quoted") << "\"%1\"" << false;
        QTest::newRow("quotes inside too") << "\"%1" << true;
    }

    void restoreCompletes() {
        QFETCH(QString, quoting);
        QFETCH(bool, quoteInside);
        const auto typed = [&](QString path) {
            if (quoteInside)
                path.insert(path.size() / 2, QLatin1Char('"'));
            return quoting.arg(path);
        };
        const QString target = freshTarget();
        RecordingWindow window;
        window.archive = typed(fixture_->archive());
        window.target = typed(target);

        RestoreCommand::run(window, *service_);

        QCOMPARE(window.calls, (QStringList{"button off", "label shown", "repaint", "label hidden",
                                            Completed, "button on"}));
        QVERIFY(!window.offThread);
        QCOMPARE(service_->databaseName(), QStringList{target});
        QCOMPARE(service_->backupFile(), QStringList{fixture_->archive()});
        QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
    }

    void laterRunsReuseTheAttachment() {
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        for (int run = 0; run < 2; ++run) {
            RecordingWindow window;
            window.archive = fixture_->archive();
            window.target = freshTarget();
            RestoreCommand::run(window, service);
            QVERIFY(window.calls.contains(Completed));
        }
        QCOMPARE(service.attachCount(), 1);
    }

    void existingFileIsRefused() {
        const QString target = freshTarget();
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        TRestoreService service;
        RecordingWindow window;
        window.archive = fixture_->archive();
        window.target = "\"" + target + "\"";

        RestoreCommand::run(window, service);

        QCOMPARE(window.calls,
                 QStringList{QStringLiteral("box [Operacja niedostępna] [Plik o tej nazwie już "
                                            "istnieje\r\r%1] 30")
                                 .arg(target)});
        QCOMPARE(service.attachCount(), 0);
        QVERIFY(service.databaseName().isEmpty());
    }

    void failureRoad_data() {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("exceptionClass");
        QTest::addColumn<bool>("targetKept");
        const QString directory = fixture_->path(QStringLiteral("katalog"));
        QDir().mkpath(directory);
        QTest::newRow("existing directory is sent and refused by the server")
            << fixture_->archive() << directory << "EFIBInterBaseError" << true;
        QTest::newRow("truncated archive") << fixture_->truncatedArchive() << freshTarget()
                                           << "EFIBRestoreIncompleteError" << true;
        QTest::newRow("empty target") << fixture_->archive() << ""
                                      << "EFIBInterBaseError" << false;
        QTest::newRow("empty archive") << "" << freshTarget() << "EFIBInterBaseError" << false;
    }

    void failureRoad() {
        QFETCH(QString, archive);
        QFETCH(QString, target);
        QFETCH(QString, exceptionClass);
        QFETCH(bool, targetKept);
        RecordingWindow window;
        window.archive = archive;
        window.target = target;
        try {
            RestoreCommand::run(window, *service_);
            QFAIL("no exception");
        } catch (const EFIBError& error) {
            QVERIFY2(error.className() == exceptionClass, qPrintable(error.message()));
        }
        QCOMPARE(window.calls, (QStringList{"button off", "label shown", "repaint", "label hidden",
                                            Failed, "button on"}));
        QVERIFY(!window.offThread);
        QCOMPARE(QFileInfo::exists(target), targetKept);
    }

    void failureStatusMakesTheNextRunAttachAgain() {
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        const QString existing = freshTarget();
        RecordingWindow first;
        first.archive = fixture_->archive();
        first.target = existing;
        RestoreCommand::run(first, service);
        // Exists now, but the name is not local by our rule: sent, and refused.
        RecordingWindow second;
        second.archive = fixture_->archive();
        second.target = existing;
        second.target.replace(QLatin1String("/command-"), QLatin1String("//command-"));
        QVERIFY_THROWS_EXCEPTION(EFIBInterBaseError, RestoreCommand::run(second, service));
        QVERIFY(!service.active());
        RecordingWindow third;
        third.archive = fixture_->archive();
        third.target = freshTarget();
        RestoreCommand::run(third, service);
        QVERIFY(third.calls.contains(Completed));
        QCOMPARE(service.attachCount(), 2);
    }

    void tooLongPathSendsNothing() {
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        RecordingWindow window;
        window.archive = "/" + QString(70000, QLatin1Char('a'));
        window.target = freshTarget();
        QVERIFY_THROWS_EXCEPTION(EFIBClientError, RestoreCommand::run(window, service));
        QCOMPARE(service.attachCount(), 0);
        QCOMPARE(window.calls.last(), QStringLiteral("button on"));
        QVERIFY(window.calls.contains(Failed));
    }
};

QTEST_GUILESS_MAIN(TestRestoreCommand)
#include "tst_restore_command.moc"

// The service client against the real server on loopback.
#include "EFIBInterBaseError.h"
#include "EFIBRestoreIncompleteError.h"
#include "FirebirdFixture.h"
#include "RestoreCheck.h"
#include "TRestoreService.h"

#include <QtTest>

#include <unistd.h>

using namespace rozpakuj;
using rozpakuj::test::FirebirdFixture;

class TestRestoreService : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FirebirdFixture> fixture_;
    std::unique_ptr<TRestoreService> service_;
    int next_ = 0;

    QString freshTarget(const QString& stem = QStringLiteral("restored")) {
        return fixture_->path(QStringLiteral("%1-%2.fdb").arg(stem).arg(++next_));
    }

    void restore(TRestoreService& service, const QString& archive, const QString& target) {
        service.backupFile() = QStringList{archive};
        service.databaseName() = QStringList{target};
        service.setActive(true);
        service.serviceStart();
        RestoreCheck::ensureOnline(service, target);
    }

private Q_SLOTS:
    void initTestCase() {
        fixture_ = std::make_unique<FirebirdFixture>(FirebirdFixture::Route::Server);
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        service_ = std::make_unique<TRestoreService>();
        service_->setParams(FirebirdFixture::params());
    }

    void restoredRowsMatchTheSource() {
        const QString target = freshTarget();
        restore(*service_, fixture_->archive(), target);
        QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
        QVERIFY(service_->active());
        // Written by the server, not by an engine inside this process.
        QVERIFY(QFileInfo(target).ownerId() != uint(::getuid()));
    }

    // Part of the rows restored, the rest reported only in output lines.
    void damagedArchiveIsNeverDone() {
        const QString target = freshTarget();
        try {
            restore(*service_, fixture_->damagedArchive(), target);
            QFAIL(qPrintable(QStringLiteral("reported as done; rows: %1")
                                 .arg(fixture_->countRows(target).value_or(-1))));
        } catch (const EFIBRestoreIncompleteError& error) {
            QVERIFY2(!error.serviceOutput().isEmpty(), qPrintable(error.message()));
            QVERIFY(error.message().contains(target));
            QVERIFY(error.message().contains(error.serviceOutput().constFirst()));
        }
        QVERIFY(fixture_->countRows(target).value_or(0) < FirebirdFixture::SourceRows);
    }

    void secondRestoreReusesTheAttachment() {
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        restore(service, fixture_->archive(), freshTarget());
        restore(service, fixture_->archive(), freshTarget());
        QCOMPARE(service.attachCount(), 1);
    }

    void failureStatusDropsTheAttachment() {
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        const QString target = freshTarget();
        restore(service, fixture_->archive(), target);
        // The target exists now: the server refuses to create it again.
        service.backupFile() = QStringList{fixture_->archive()};
        service.databaseName() = QStringList{target};
        QVERIFY_THROWS_EXCEPTION(EFIBInterBaseError, service.serviceStart());
        QVERIFY(!service.active());
        restore(service, fixture_->archive(), freshTarget());
        QCOMPARE(service.attachCount(), 2);
    }

    void wrongPassword_data() {
        QTest::addColumn<bool>("fromEnvironment");
        QTest::newRow("ISC_PASSWORD") << true;
        QTest::newRow("Params") << false;
    }

    void wrongPassword() {
        QFETCH(bool, fromEnvironment);
        const QByteArray wrong = "zle-haslo-1234";
        TRestoreService service;
        if (fromEnvironment) {
            qputenv("ISC_PASSWORD", wrong);
            service.setParams(FirebirdFixture::params());
            qunsetenv("ISC_PASSWORD");
        } else {
            service.setParams({"user_name=SYSDBA", "password=" + QString::fromLatin1(wrong)});
        }
        try {
            service.setActive(true);
            QFAIL("attached with a wrong password");
        } catch (const EFIBInterBaseError& error) {
            QVERIFY2(error.message().contains(QLatin1String("password")),
                     qPrintable(error.message()));
            QVERIFY(error.message().endsWith(QLatin1String(".\r\n")));
            QVERIFY(!error.message().contains(QString::fromLatin1(wrong)));
            QVERIFY(error.sqlCode() != 0);
        }
        QVERIFY(!service.active());
    }

    void truncatedArchiveIsCaught() {
        const QString target = freshTarget(QStringLiteral("partial"));
        service_->backupFile() = QStringList{fixture_->truncatedArchive()};
        service_->databaseName() = QStringList{target};
        service_->setActive(true);
        // The server reports nothing wrong here; only the check below sees it.
        service_->serviceStart();
        try {
            RestoreCheck::ensureOnline(*service_, target);
            QFAIL("a partial restore passed the check");
        } catch (const EFIBRestoreIncompleteError& error) {
            QCOMPARE(error.database(), target);
            QVERIFY(error.message().contains(target));
            QVERIFY2(error.message().contains(QLatin1String("maintenance")),
                     qPrintable(error.message()));
        }
        QVERIFY(QFileInfo::exists(target));
    }

    void missingDatabaseIsCaught() {
        const QString target = freshTarget(QStringLiteral("never"));
        QVERIFY_THROWS_EXCEPTION(EFIBRestoreIncompleteError,
                                 RestoreCheck::ensureOnline(*service_, target));
    }

    void polishNames() {
        // Run also under LANG=C, where the client would otherwise convert the
        // names from ASCII and refuse them.
        const QString archive = fixture_->path(QStringLiteral("źródło żółć.fbk"));
        QVERIFY(QFile::copy(fixture_->archive(), archive));
        QFile::setPermissions(archive, QFile::permissions(archive) | QFileDevice::ReadOther);
        const QString target = fixture_->path(QStringLiteral("gęślą jaźń %1.fdb").arg(++next_));
        restore(*service_, archive, target);
        QVERIFY(QFileInfo::exists(target));
        QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
    }
};

QTEST_GUILESS_MAIN(TestRestoreService)
#include "tst_restore_service.moc"

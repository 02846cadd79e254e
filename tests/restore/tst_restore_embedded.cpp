// The same restore when a plain "service_mgr" runs the engine in this process
// (no server, no password check; files belong to the caller).
#include "FirebirdFixture.h"
#include "RestoreCheck.h"
#include "TRestoreService.h"

#include <QtTest>

#include <unistd.h>

using namespace rozpakuj;
using rozpakuj::test::FirebirdFixture;

class TestRestoreEmbedded : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void restoreThroughTheEmbeddedEngine() {
        FirebirdFixture fixture(FirebirdFixture::Route::Embedded);
        ROZPAKUJ_REQUIRE_FIXTURE(fixture);
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        const QString target = fixture.path(QStringLiteral("osadzona ąę.fdb"));
        service.backupFile() = QStringList{fixture.archive()};
        service.databaseName() = QStringList{target};
        service.setActive(true);
        service.serviceStart();
        RestoreCheck::ensureOnline(service, target);
        QCOMPARE(QFileInfo(target).ownerId(), uint(::getuid()));
        QCOMPARE(fixture.countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
    }
};

QTEST_GUILESS_MAIN(TestRestoreEmbedded)
#include "tst_restore_embedded.moc"

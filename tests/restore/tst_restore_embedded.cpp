// The same restore when a plain "service_mgr" runs the engine in this process
// (no server, no password check; files belong to the caller).
#include "FirebirdFixture.h"
#include "RestoreCheck.h"
#include "RestoreCommand.h"
#include "RestoreWindow.h"
#include "TRestoreService.h"
#include "core/MessageBoxStyle.h"

#include <QtTest>

#include <unistd.h>

using namespace rozpakuj;
using rozpakuj::test::FirebirdFixture;

namespace {

class ProgressWindow : public RestoreWindow {
public:
    QString archive;
    QString target;
    QStringList boxes;
    QList<std::optional<int>> progress;

    QString archiveText() const override { return archive; }
    QString targetText() const override { return target; }
    void setRestoreButtonEnabled(bool) override {}
    void setWaitLabelVisible(bool) override {}
    void repaintNow() override {}
    int messageBox(const QString& text, const QString&, unsigned) override {
        boxes.append(text);
        return mb::IdOk;
    }
    void showMessage(const QString& text) override { boxes.append(text); }
    void showProgress(std::optional<int> percent) override { progress.append(percent); }
};

} // namespace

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

        // The engine reads the archive by path: the figure is where it has
        // got to in the file, rising to 100 and then cleared.
        ProgressWindow window;
        window.archive = fixture.archive();
        window.target = fixture.path(QStringLiteral("osadzona z postępem.fdb"));
        RestoreCommand::run(window, service,
                            {std::chrono::milliseconds(0), std::chrono::milliseconds(1)});
        QCOMPARE(window.boxes, QStringList{QStringLiteral("Zakończono rozpakowywanie")});
        QVERIFY2(window.progress.size() >= 2, "no figure while the engine read the archive");
        QCOMPARE(window.progress.mid(window.progress.size() - 2),
                 (QList<std::optional<int>>{100, std::nullopt}));
        for (qsizetype i = 1; i + 1 < window.progress.size(); ++i)
            QVERIFY(*window.progress.at(i) > *window.progress.at(i - 1));
    }
};

QTEST_GUILESS_MAIN(TestRestoreEmbedded)
#include "tst_restore_embedded.moc"

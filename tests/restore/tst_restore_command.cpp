// The restore button's command, against a recording window and the real server.
#include "EFIBClientError.h"
#include "EFIBInterBaseError.h"
#include "EFIBRestoreIncompleteError.h"
#include "FirebirdFixture.h"
#include "RecordingWindow.h"
#include "RestoreCommand.h"
#include "RestoreWindow.h"
#include "TRestoreService.h"
#include "core/MessageBoxStyle.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace rozpakuj;
using rozpakuj::test::FirebirdFixture;
using rozpakuj::test::SmallFilesystem;

namespace {

// Records every call in order, and whether it came from the thread that made it.
class RecordingWindow : public RestoreWindow {
public:
    // Runs RestoreCommand::run against a RecordingWindow and a TRestoreService attached to a real
    // Firebird server through FirebirdFixture. RecordingWindow returns the typed archive and
    // target and logs every other window call in order. Each test then compares the logged calls,
    // the names the service was handed (databaseName, backupFile), how many times the service
    // attached, and how many rows landed in the target. initTestCase makes one fixture and one
    // shared service. Tests that count attachments, change the protocol or need a clean login make
    // their own TRestoreService. The field archive is what archiveText returns and target is what
    // targetText returns.
    QString archive;
    QString target;
    QStringList calls;
    // Turns true, and stays true, once any recorded call arrives from a thread other than the one
    // that built the window. Tests assert it stays false, so every window call is made on the
    // calling thread even while the restore runs elsewhere.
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
        // The caption and text are logged in brackets and the style in hexadecimal. Every box
        // answers IdOk, so the command never sees a refusal from the user.
        record(QStringLiteral("box [%1] [%2] %3").arg(caption, text).arg(style, 0, 16));
        return mb::IdOk;
    }
    void showMessage(const QString& text) override {
        record(QStringLiteral("message [%1]").arg(text));
    }
    // Kept apart from `calls`: whether a figure shows depends on how long
    // the restore takes.
    QStringList progress;
    void showProgress(std::optional<ProgressMeter::Figure> figure) override {
        progress.append(test::figureText(figure));
    }

private:
    // Every logging override goes through here, so the thread check covers each call, the box
    // included.
    void record(const QString& call) {
        offThread = offThread || QThread::currentThread() != thread_;
        calls.append(call);
    }
    // Captured when the window is constructed, so the thread that creates the window counts as the
    // calling thread.
    QThread* thread_ = QThread::currentThread();
};

// The log entries a successful run and a failed run leave just before the button is re-enabled;
// tests look for them in the call list.
const QString Completed = QStringLiteral("box [Informacja] [Zakończono rozpakowywanie] 0");
const QString Failed = QStringLiteral("message [Wystąpił błąd podczas próby archiwizacji]");

} // namespace

class TestRestoreCommand : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FirebirdFixture> fixture_;
    std::unique_ptr<TRestoreService> service_;
    // Numbers each fresh target, giving command-1.fdb, command-2.fdb and so on, so no test
    // restores onto a file left by another.
    int next_ = 0;

    QString freshTarget() { return fixture_->path(QStringLiteral("command-%1.fdb").arg(++next_)); }

private Q_SLOTS:
    void initTestCase() {
        // One server-route fixture and one service serve the whole class. Tests that use service_
        // share its attachment, so their attach counts are not checked.
        fixture_ = std::make_unique<FirebirdFixture>(FirebirdFixture::Route::Server);
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        service_ = std::make_unique<TRestoreService>();
        service_->setParams(FirebirdFixture::params());
    }

    void restoreCompletes_data() {
        QTest::addColumn<QString>("quoting");
        QTest::addColumn<bool>("quoteInside");
        // Each row wraps the typed path differently: left bare, in double quotes, or with an
        // opening quote plus one more quote in the middle of the path. In every row the service
        // must receive the bare path.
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

        // The order is fixed: the button is disabled, the label shown and the window repainted
        // before the blocking restore. The label is hidden before the result box, and the button
        // comes back last.
        QCOMPARE(window.calls, (QStringList{"button off", "label shown", "repaint", "label hidden",
                                            Completed, "button on"}));
        QVERIFY(!window.offThread);
        // The service got the unquoted path, so quotes, including one in the middle, are removed
        // before anything is sent.
        QCOMPARE(service_->databaseName(), QStringList{target});
        QCOMPARE(service_->backupFile(), QStringList{fixture_->archive()});
        QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
    }

    // On the server a local archive is streamed: the figure rises with the
    // share sent, shows the last phase while the server finishes the
    // database, then 100 and clears. The server's own file, typed in the
    // server form, is opened there by path: no figure, the same database.
    void progressOnTheServer_data() {
        QTest::addColumn<QString>("typed"); // %1: the archive
        QTest::addColumn<bool>("figures");
        QTest::newRow("local archive, streamed") << "%1" << true;
        QTest::newRow("the server's own file, by path") << "localhost:%1" << false;
    }

    void progressOnTheServer() {
        QFETCH(QString, typed);
        QFETCH(bool, figures);
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        service.setProtocol(TRestoreService::Protocol::Remote);
        service.setServerName(QStringLiteral("localhost"));
        RecordingWindow window;
        window.archive = typed.arg(fixture_->archive());
        window.target = freshTarget();
        // Durations of 0 and 1 ms are passed in place of the defaults the other tests use, and the
        // progress log is checked on its own afterwards.
        RestoreCommand::run(window, service,
                            {std::chrono::milliseconds(0), std::chrono::milliseconds(1)});
        QVERIFY(window.calls.contains(Completed));
        QCOMPARE(fixture_->countRows(window.target),
                 std::optional<int>(FirebirdFixture::SourceRows));
        if (!figures) {
            // A file opened by path on the server produces no figure at all, not even an empty
            // one.
            QCOMPARE(window.progress, QStringList{});
            return;
        }
        const QString fault = test::figuresFault(window.progress);
        // figuresFault returns an empty string for an acceptable sequence of figures, and
        // otherwise a description that becomes the failure text.
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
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
        // Two runs make one attachment: after a success the service stays attached, and the next
        // run reuses it.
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
        // The quotes are removed before the existence check, so the box names the bare path.
        window.target = "\"" + target + "\"";

        RestoreCommand::run(window, service);

        // The box is the only call. The button is never disabled and so never re-enabled, and
        // nothing reaches the service.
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
        QTest::addColumn<QString>("mentions");
        // An existing directory under the fixture folder. The row expects it to be sent, refused
        // by the server, and left in place.
        const QString directory = fixture_->path(QStringLiteral("katalog"));
        QDir().mkpath(directory);
        QTest::newRow("existing directory is sent and refused by the server")
            << fixture_->archive() << directory << "EFIBInterBaseError" << true << "";
        // partial is a fresh name, so it does not exist before the run; targetKept says the
        // truncated restore leaves a file under it.
        const QString partial = freshTarget();
        // The broken file blocks a retry under its name: the message says so.
        QTest::newRow("truncated archive")
            << fixture_->truncatedArchive() << partial << "EFIBRestoreIncompleteError" << true
            << QStringLiteral("Uszkodzony plik bazy pozostaje pod ścieżką \"%1\"; przed ponowną "
                              "próbą trzeba go usunąć.")
                   .arg(partial);
    }

    void failureRoad() {
        QFETCH(QString, archive);
        QFETCH(QString, target);
        QFETCH(QString, exceptionClass);
        QFETCH(bool, targetKept);
        QFETCH(QString, mentions);
        RecordingWindow window;
        window.archive = archive;
        window.target = target;
        try {
            // The command rethrows the failure to its caller only after the window has been put
            // back, as the call list checked below shows.
            RestoreCommand::run(window, *service_);
            QFAIL("no exception");
        } catch (const EFIBError& error) {
            // The catch is by the base EFIBError, so the subclass is told apart by comparing
            // className with the row's string.
            QVERIFY2(error.className() == exceptionClass, qPrintable(error.message()));
            QVERIFY2(error.message().contains(mentions), qPrintable(error.message()));
        }
        // The same bracketing as a success, with the failure message in the box's place.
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
        // This first run creates the file, so the name exists for the second run.
        RestoreCommand::run(first, service);
        // Exists now, but the name is not local by our rule: sent, and refused.
        RecordingWindow second;
        second.archive = fixture_->archive();
        second.target = existing;
        // For example /d/command-5.fdb becomes /d//command-5.fdb: the same file to the filesystem,
        // but a different string to the command's locality rule.
        second.target.replace(QLatin1String("/command-"), QLatin1String("//command-"));
        QVERIFY_THROWS_EXCEPTION(EFIBInterBaseError, RestoreCommand::run(second, service));
        // A server refusal leaves the service inactive, so the third run has to attach again, and
        // the attach count reaches 2.
        QVERIFY(!service.active());
        RecordingWindow third;
        third.archive = fixture_->archive();
        third.target = freshTarget();
        RestoreCommand::run(third, service);
        QVERIFY(third.calls.contains(Completed));
        QCOMPARE(service.attachCount(), 2);
    }

    // Paths as users type them, relative to the program's folder; the server
    // resolves a relative name against its own folder, so what goes out must
    // already be absolute. %D stands for the fixture folder.
    void typedPaths_data() {
        QTest::addColumn<QString>("folder"); // the program's current folder, under %D
        // Made first, under %D: a file; "name -> path" a symbolic link;
        // "name|pipe" a named pipe.
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("archive"); // as typed
        QTest::addColumn<QString>("target");  // as typed
        // landed, sent, box, refused (a box once the archive was looked at) or failed
        QTest::addColumn<QString>("outcome");
        // The backup name the service must hold after %D is replaced; empty for rows that stop
        // before anything is sent.
        QTest::addColumn<QString>("sentArchive");
        QTest::addColumn<QString>("sentTarget"); // also what was checked
        // The box's text when refused; a part of the message when failed.
        QTest::addColumn<QString>("box");
        // %1 names the field and %2 repeats the typed text with each control character swapped for
        // its visible symbol. In the rows below, newline shows as U+240A and tab as U+2409.
        const QString control =
            QStringLiteral("Nazwa w polu „%1” zawiera znak sterujący (na przykład znak nowego "
                           "wiersza lub tabulacji), więc nie może zostać użyta. Popraw ją i "
                           "spróbuj ponownie.\r\r%2");
        const QString dash =
            QStringLiteral("Ścieżka w polu „%1” wskazuje plik na serwerze, a jej część po "
                           "dwukropku zaczyna się od znaku „-”: serwer odczytałby ją jako "
                           "przełącznik, a nie nazwę pliku. Podaj ścieżkę bezwzględną (od "
                           "znaku „/”) albo zmień nazwę.\r\r%2");
        // The name as typed is joined to the fixture folder, so the box shows a relative name
        // already resolved.
        const QString exists = QStringLiteral("Plik o tej nazwie już istnieje\r\r%D/%1");
        const QString src = QStringLiteral("source.fbk");
        const QString srcAt = QStringLiteral("%D/source.fbk");

        // source.fbk is resolved against the current folder, which typedPaths sets to the fixture
        // folder plus the row's folder column.
        QTest::newRow("relative archive") << ""
                                          << "" << src << "%D/t-archive.fdb"
                                          << "landed" << srcAt << "%D/t-archive.fdb"
                                          << "";
        QTest::newRow("relative target") << ""
                                         << "" << src << "t-rel.fdb"
                                         << "landed" << srcAt << "%D/t-rel.fdb"
                                         << "";
        // A relative name that meets an existing file is refused with the box before any attach
        // happens.
        QTest::newRow("relative target beside an existing file")
            << ""
            << "t-existing.fdb" << src << "t-existing.fdb"
            << "box"
            << ""
            << "" << exists.arg("t-existing.fdb");
        QTest::newRow("./") << ""
                            << ""
                            << "./" + src << "./t-dot.fdb"
                            << "landed" << srcAt << "%D/t-dot.fdb"
                            << "";
        QTest::newRow("./ to an existing file")
            << ""
            << "t-dot-existing.fdb" << src << "./t-dot-existing.fdb"
            << "box"
            << ""
            << "" << exists.arg("t-dot-existing.fdb");
        // The program runs in %D/sub, so ../t-up.fdb resolves to %D/t-up.fdb.
        QTest::newRow("../") << "sub"
                             << ""
                             << "../" + src << "../t-up.fdb"
                             << "landed" << srcAt << "%D/t-up.fdb"
                             << "";
        QTest::newRow("leading digit") << ""
                                       << "" << src << "1-t.fdb"
                                       << "landed" << srcAt << "%D/1-t.fdb"
                                       << "";
        QTest::newRow("leading digit, existing") << ""
                                                 << "2-t.fdb" << src << "2-t.fdb"
                                                 << "box"
                                                 << ""
                                                 << "" << exists.arg("2-t.fdb");
        QTest::newRow("Polish first letter") << ""
                                             << "" << src << "ąt.fdb"
                                             << "landed" << srcAt << "%D/ąt.fdb"
                                             << "";
        QTest::newRow("Polish first letter, existing") << ""
                                                       << "źt.fdb" << src << "źt.fdb"
                                                       << "box"
                                                       << ""
                                                       << "" << exists.arg("źt.fdb");
        // Both names go out absolute, as %D/-source.fbk and %D/-t.fdb, so neither reaches the
        // server beginning with a dash.
        QTest::newRow("leading dash") << ""
                                      << ""
                                      << "-source.fbk"
                                      << "-t.fdb"
                                      << "landed"
                                      << "%D/-source.fbk"
                                      << "%D/-t.fdb"
                                      << "";
        QTest::newRow("switch-like names") << ""
                                           << "" << src << "-Z"
                                           << "landed" << srcAt << "%D/-Z"
                                           << "";
        // A typed host has its own service manager, and without a login of
        // the environment (ISC_USER, ISC_PASSWORD) nothing reaches it: the
        // settings' password is not for it (see typedHostRestoresStreamed).
        QTest::newRow("server form") << ""
                                     << "" << srcAt << "localhost:%D/t-server.fdb"
                                     << "failed"
                                     << ""
                                     << ""
                                     << "";
        // In the server form the part after the colon is not resolved against this folder. A
        // leading dash there is refused with a box that names the field.
        QTest::newRow("server form, dash") << ""
                                           << "" << src << "localhost:-rep"
                                           << "box"
                                           << ""
                                           << "" << dash.arg("Plik bazy danych", "localhost:-rep");
        QTest::newRow("server form, dash in the archive")
            << ""
            << ""
            << "localhost:-source.fbk"
            << "t-x.fdb"
            << "box"
            << ""
            << "" << dash.arg("Plik archiwum", "localhost:-source.fbk");
        QTest::newRow("newline") << ""
                                 << "" << src << "t-a\nb.fdb"
                                 << "box"
                                 << ""
                                 << "" << control.arg("Plik bazy danych", u"t-a\u240Ab.fdb");
        QTest::newRow("tab in the archive")
            << ""
            << ""
            << "source\t.fbk"
            << "t-y.fdb"
            << "box"
            << ""
            << "" << control.arg("Plik archiwum", u"source\u2409.fbk");
        // Typed or pasted by hand.
        QTest::newRow("~/ target") << ""
                                   << "" << src << "~/t-tilde.fdb"
                                   << "landed" << srcAt << "%D/t-tilde.fdb"
                                   << "";
        // ~/ expands against HOME, which typedPaths sets to %D, so the archive is %D/source.fbk.
        // The relative target still resolves against the current folder %D/sub.
        QTest::newRow("~/ archive") << "sub"
                                    << ""
                                    << "~/source.fbk"
                                    << "t-tilde-archive.fdb"
                                    << "landed" << srcAt << "%D/sub/t-tilde-archive.fdb"
                                    << "";
        // Leading and trailing blanks are trimmed from both fields, including the no-break space
        // U+00A0.
        QTest::newRow("pasted with blanks") << ""
                                            << ""
                                            << "  " + srcAt + " "
                                            << " t-pasted.fdb\u00a0"
                                            << "landed" << srcAt << "%D/t-pasted.fdb"
                                            << "";
        QTest::newRow("pasted beside an existing file")
            << ""
            << "t-pasted-existing.fdb" << src << "t-pasted-existing.fdb  "
            << "box"
            << ""
            << "" << exists.arg("t-pasted-existing.fdb");
        const QString bidi =
            QStringLiteral("Nazwa w polu „%1” zawiera znak sterujący kierunkiem pisma (widoczny "
                           "niżej jako <U+…>), który zmienia wygląd nazwy, więc nie może zostać "
                           "użyta. Popraw ją i spróbuj ponownie.\r\r%2");
        // Bidirectional controls are shown in the box as <U+…>, for example U+202E in
        // rlo<U+202E>bdf.exe, not as the visible symbols used for newline and tab.
        QTest::newRow("right-to-left override")
            << ""
            << "" << src << QString::fromUtf16(u"rlo\u202Ebdf.exe") << "box"
            << ""
            << "" << bidi.arg("Plik bazy danych", "rlo<U+202E>bdf.exe");
        QTest::newRow("isolate in the archive")
            << ""
            << "" << QString::fromUtf16(u"source\u2067.fbk") << "t-z.fdb"
            << "box"
            << ""
            << "" << bidi.arg("Plik archiwum", "source<U+2067>.fbk");
        // A link in the target's place would be followed by the engine, to
        // wherever whoever made it chose.
        const QString link = QStringLiteral(
            "Plik o tej nazwie już istnieje jako dowiązanie symboliczne: baza zostałaby zapisana "
            "tam, gdzie ono wskazuje. Podaj nazwę pliku, który jeszcze nie istnieje.\r\r%1");
        // The link points at a file that does not exist, and the box is still the link box, not
        // the one for an existing file.
        QTest::newRow("dangling link as the target")
            << ""
            << "t-dangling.fdb -> %D/planted-1.fdb" << src << "t-dangling.fdb"
            << "box"
            << ""
            << "" << link.arg("%D/t-dangling.fdb");
        QTest::newRow("link to an existing file as the target")
            << ""
            << "t-link.fdb -> %D/source.fbk" << src << "t-link.fdb"
            << "box"
            << ""
            << "" << link.arg("%D/t-link.fdb");
        QTest::newRow("link to a folder as the target")
            << ""
            << "t-link-folder.fdb -> %D/sub" << src << "t-link-folder.fdb"
            << "box"
            << ""
            << "" << link.arg("%D/t-link-folder.fdb");
        // Not checked for an existing file by that rule, but on this machine.
        QTest::newRow("dangling link behind a double slash")
            << ""
            << "t-dangling-2.fdb -> %D/planted-2.fdb" << src << "%D//t-dangling-2.fdb"
            << "box"
            << ""
            << "" << link.arg("%D//t-dangling-2.fdb");
        // A target typed with localhost is checked on this machine for a link too, and the box
        // keeps the host prefix.
        QTest::newRow("typed host of this machine, dangling link")
            << ""
            << "t-dangling-3.fdb -> %D/planted-3.fdb" << src << "localhost:%D/t-dangling-3.fdb"
            << "box"
            << ""
            << "" << link.arg("localhost:%D/t-dangling-3.fdb");
        // A reader would wait for a writer for good. Refusals the user mends.
        QTest::newRow("named pipe as the archive")
            << ""
            << "potok.fbk|pipe"
            << "potok.fbk"
            << "t-pipe.fdb"
            << "refused"
            << ""
            << ""
            << "Nie można otworzyć pliku archiwum na tym komputerze: „%D/potok.fbk” (to nie jest "
               "zwykły plik)";
        QTest::newRow("folder as the archive")
            << ""
            << ""
            << "sub"
            << "t-folder.fdb"
            << "refused"
            << ""
            << ""
            << "Nie można otworzyć pliku archiwum na tym komputerze: „%D/sub” (to jest folder, a "
               "nie plik)";
        QTest::newRow("missing archive")
            << ""
            << ""
            << "nie-ma.fbk"
            << "t-missing.fdb"
            << "refused"
            << ""
            << ""
            << "Nie można otworzyć pliku archiwum na tym komputerze: „%D/nie-ma.fbk” (plik nie "
               "istnieje)";
        // An archive typed with another host is refused after the look at the archive, and the
        // message names it as typed.
        QTest::newRow("archive of another host")
            << ""
            << ""
            << "db.example.org:/srv/kopia.fbk"
            << "t-elsewhere.fdb"
            << "refused"
            << ""
            << ""
            << "Archiwum „db.example.org:/srv/kopia.fbk” leży na innym komputerze.";
        // Said before anything is sent, naming the field.
        QTest::newRow("empty archive")
            << ""
            << ""
            << ""
            << "t-no-archive.fdb"
            << "box"
            << ""
            << ""
            << "Pole „Plik archiwum” jest puste. Wpisz w nie nazwę archiwum do rozpakowania albo "
               "wybierz je przyciskiem przy polu.";
        QTest::newRow("empty target")
            << ""
            << "" << src << "  "
            << "box"
            << ""
            << ""
            << "Pole „Plik bazy danych” jest puste. Wpisz w nie nazwę pliku bazy, który ma "
               "powstać, albo wybierz ją przyciskiem przy polu.";
        // Two quotes around nothing leave an empty archive once the quotes are removed. One box
        // then names both fields.
        QTest::newRow("both empty")
            << ""
            << ""
            << "\"\""
            << ""
            << "box"
            << ""
            << ""
            << "Pola „Plik archiwum” i „Plik bazy danych” są puste. Wpisz w nie nazwę archiwum do "
               "rozpakowania i nazwę pliku bazy, który ma powstać, albo wybierz je przyciskami "
               "przy polach.";
        // A 70000-character target reaches the client library, which fails it as EFIBClientError
        // with no attach made. The empty box column lets any message pass.
        QTest::newRow("too long for the request") << ""
                                                  << "" << src << QString(70000, u'd') << "failed"
                                                  << ""
                                                  << ""
                                                  << "";
    }

    void typedPaths() {
        QFETCH(QString, folder);
        QFETCH(QString, existing);
        QFETCH(QString, archive);
        QFETCH(QString, target);
        QFETCH(QString, outcome);
        QFETCH(QString, sentArchive);
        QFETCH(QString, sentTarget);
        QFETCH(QString, box);
        const QString data = QFileInfo(fixture_->archive()).absolutePath();
        // Replaces every %D with the fixture folder, so the rows can be written without knowing
        // where it is.
        const auto at = [&data](QString text) { return text.replace(QLatin1String("%D"), data); };
        // The server runs as its own user: the folders it writes to are open.
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // The sub folder and -source.fbk are made for every row and opened to all users. The
        // existence checks let rows run again over what earlier rows left.
        QDir(data).mkpath(QStringLiteral("sub"));
        QFile::setPermissions(data + QStringLiteral("/sub"), open);
        const QString dashArchive = data + QStringLiteral("/-source.fbk");
        if (!QFile::exists(dashArchive))
            QVERIFY(QFile::copy(fixture_->archive(), dashArchive));
        QFile::setPermissions(dashArchive, open);
        // The existing column sets what is placed before the run: "name -> path" makes a symbolic
        // link, "name|pipe" a FIFO with mode 0666, and any other non-empty text an empty regular
        // file. Links and pipes already present are kept.
        if (existing.contains(QLatin1String(" -> "))) {
            const QString name = data + u'/' + existing.section(QStringLiteral(" -> "), 0, 0);
            if (!QFileInfo(name).isSymLink())
                QVERIFY(QFile::link(at(existing.section(QStringLiteral(" -> "), 1)), name));
        } else if (existing.endsWith(QLatin1String("|pipe"))) {
            const QString name = data + u'/' + existing.section(u'|', 0, 0);
            if (!QFileInfo::exists(name))
                QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0666), 0);
        } else if (!existing.isEmpty()) {
            QFile file(data + u'/' + existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString previous = QDir::currentPath();
        // The current folder and HOME are changed so relative and ~/ names resolve under %D. The
        // scope guards put both back when the function returns, including the early return a
        // failed check causes.
        QVERIFY(QDir::setCurrent(data + u'/' + folder));
        const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(data));
        const auto homeBack = qScopeGuard([&home] { qputenv("HOME", home); });

        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        RecordingWindow window;
        window.archive = at(archive);
        window.target = at(target);
        // A typed host's login comes from these alone.
        const QByteArray user = qgetenv("ISC_USER");
        const QByteArray password = qgetenv("ISC_PASSWORD");
        qunsetenv("ISC_USER");
        qunsetenv("ISC_PASSWORD");
        // Only variables that were set are put back; qgetenv returns a null array for an unset
        // one, so it stays unset.
        const auto loginBack = qScopeGuard([&] {
            if (!user.isNull())
                qputenv("ISC_USER", user);
            if (!password.isNull())
                qputenv("ISC_PASSWORD", password);
        });
        QString failure;
        QString failureMessage;
        try {
            RestoreCommand::run(window, service);
        } catch (const EFIBError& error) {
            failure = error.className();
            failureMessage = error.message();
        }

        // Refused before anything is done: the box is the only call, with no button change and no
        // name given to the service.
        if (outcome == QLatin1String("box")) {
            QCOMPARE(
                window.calls,
                QStringList{QStringLiteral("box [Operacja niedostępna] [%1] 30").arg(at(box))});
            QCOMPARE(service.attachCount(), 0);
            QVERIFY(service.databaseName().isEmpty());
            QVERIFY(service.backupFile().isEmpty());
            return;
        }
        if (outcome == QLatin1String("refused")) {
            QCOMPARE(failure, QString());
            // Refused once the archive was looked at: six calls, with the box fifth, where the
            // completion box would stand, and the button re-enabled last. No exception, no attach
            // and no target file.
            QCOMPARE(window.calls.size(), 6);
            QVERIFY2(
                window.calls.at(4).startsWith(QStringLiteral("box [Operacja niedostępna] [")) &&
                    window.calls.at(4).contains(at(box)),
                qPrintable(window.calls.at(4)));
            QCOMPARE(window.calls.last(), QStringLiteral("button on"));
            QCOMPARE(service.attachCount(), 0);
            QVERIFY(!QFileInfo::exists(data + u'/' + target));
            return;
        }
        // A client-side failure before attaching: EFIBClientError reaches the caller, and the
        // window still shows the failure message.
        if (outcome == QLatin1String("failed")) {
            QCOMPARE(failure, QStringLiteral("EFIBClientError"));
            QVERIFY2(failureMessage.contains(at(box)), qPrintable(failureMessage));
            QVERIFY(window.calls.contains(Failed));
            QCOMPARE(service.attachCount(), 0);
            return;
        }
        // Landed and sent rows both attach once and hand the service the absolute form of each
        // name.
        QCOMPARE(service.attachCount(), 1);
        QCOMPARE(service.backupFile(), QStringList{at(sentArchive)});
        QCOMPARE(service.databaseName(), QStringList{at(sentTarget)});
        if (outcome == QLatin1String("sent"))
            return;
        QCOMPARE(failure, QString());
        // The completion box is second-to-last, just before the button comes back.
        QCOMPARE(window.calls.at(window.calls.size() - 2), Completed);
        const QString landed = at(sentTarget);
        QCOMPARE(fixture_->countRows(landed), std::optional<int>(FirebirdFixture::SourceRows));
        // Not where the server would have put a relative name.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/") + target));
    }

    // A target typed as "host:/path" restores onto that host, the archive
    // streamed from a folder its server could never read, with the login of
    // the environment; an existing target there is refused with the box.
    void typedHostRestoresStreamed() {
        QTemporaryDir own;
        // Only the owner may enter this folder, so a server running as another user cannot open
        // kopia.fbk by its path.
        QVERIFY(QFile::setPermissions(own.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
        const QString archive = own.filePath(QStringLiteral("kopia.fbk"));
        QVERIFY(QFile::copy(fixture_->archive(), archive));
        QString user;
        QString password;
        // Copies the fixture's login from its parameters into ISC_USER and ISC_PASSWORD; the guard
        // unsets both when the test ends.
        for (const QString& line : FirebirdFixture::params()) {
            if (line.startsWith(QLatin1String("user_name=")))
                user = line.section(u'=', 1);
            if (line.startsWith(QLatin1String("password=")))
                password = line.section(u'=', 1);
        }
        qputenv("ISC_USER", user.toUtf8());
        qputenv("ISC_PASSWORD", password.toUtf8());
        const auto unset = qScopeGuard([] {
            qunsetenv("ISC_USER");
            qunsetenv("ISC_PASSWORD");
        });

        // Set up for no server at all: the typed host has its own manager.
        TRestoreService configured;
        const QString target = freshTarget();
        RecordingWindow window;
        window.archive = archive;
        window.target = QStringLiteral("localhost:") + target;
        // configured was given no parameters, yet the restore completes and its attach count stays
        // 0, so it never attached for this.
        RestoreCommand::run(window, configured);
        QCOMPARE(window.calls.at(window.calls.size() - 2), Completed);
        QCOMPARE(configured.attachCount(), 0);
        QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
        // The database file belongs to a user other than this process, so the server, not this
        // process, wrote it.
        QVERIFY(QFileInfo(target).ownerId() != uint(::getuid()));

        // This machine: checked here, before anything is sent.
        RecordingWindow again;
        again.archive = archive;
        again.target = QStringLiteral("127.0.0.1:") + target;
        RestoreCommand::run(again, configured);
        QCOMPARE(again.calls,
                 QStringList{QStringLiteral("box [Operacja niedostępna] [Plik o tej nazwie już "
                                            "istnieje\r\r127.0.0.1:%1] 30")
                                 .arg(target)});

        // An IPv6 address in brackets is a host; this server listens on
        // 127.0.0.1 alone, so the client says it cannot reach that one.
        RecordingWindow v6;
        v6.archive = archive;
        v6.target = QStringLiteral("[::1]:") + freshTarget();
        // Either outcome passes. A server answering on ::1 completes the restore; otherwise the
        // message must name the host ::1 in quotes.
        try {
            RestoreCommand::run(v6, configured);
            QCOMPARE(v6.calls.at(v6.calls.size() - 2), Completed);
        } catch (const EFIBInterBaseError& error) {
            QVERIFY2(error.message().contains(QLatin1String("\"::1\"")),
                     qPrintable(error.message()));
            // It never got the request, so it made no file.
            QVERIFY2(!error.message().contains(QStringLiteral("zdążył")),
                     qPrintable(error.message()));
        }
    }

    // A filesystem that fills during the restore: the database file made by
    // the failed restore stays, and the message names it; a file that was
    // there before is never named.
    void fullFilesystemLeavesANamedFile() {
        // A small filesystem mounted under maly, sized by 1600. When it cannot be made,
        // unavailable() gives the reason, and the test is skipped with it.
        SmallFilesystem small(fixture_->path(QStringLiteral("maly")), 1600);
        if (small.unavailable())
            QSKIP(qPrintable(*small.unavailable()));
        const QString target = fixture_->path(QStringLiteral("maly/baza.fdb"));
        RecordingWindow window;
        window.archive = fixture_->archive();
        window.target = target;
        try {
            RestoreCommand::run(window, *service_);
            QFAIL("no exception");
        } catch (const EFIBError& error) {
            // The failed restore left a regular file at the target, and the message names its
            // exact path.
            QVERIFY(QFileInfo(target).isFile());
            QVERIFY2(error.message().contains(
                         QStringLiteral("Nieudane rozpakowywanie pozostawiło plik bazy \"%1\"")
                             .arg(target)),
                     qPrintable(error.message()));
        }
        // Again into the same name: refused before anything is sent.
        RecordingWindow again;
        again.archive = fixture_->archive();
        again.target = target;
        // No exception this time: the run ends in the existence box, which is the first logged
        // call.
        RestoreCommand::run(again, *service_);
        QVERIFY(
            again.calls.constFirst().contains(QStringLiteral("Plik o tej nazwie już istnieje")));
    }

    void leftoverNamingTellsOursFromAnothers_data() {
        QTest::addColumn<QString>("archive"); // "empty" or "whole"
        QTest::addColumn<QString>("target");  // %D: the fixture folder
        QTest::addColumn<bool>("madeBefore");
        QTest::addColumn<QString>("note"); // "" when nothing may be named
        // Not local by the existence check's rule, so sent; the server
        // refuses to create over another's file.
        QTest::newRow("file there before") << "whole"
                                           << "%D//inna.fdb" << true << "";
        // A file on a server out of this machine's sight is named with a
        // hedge: tst_restore_hosts (a typed "localhost:" is this machine).
        QTest::newRow("nothing made") << "whole"
                                      << "%D/brak/folderu.fdb" << false << "";
    }

    void leftoverNamingTellsOursFromAnothers() {
        QFETCH(QString, archive);
        QFETCH(QString, target);
        QFETCH(bool, madeBefore);
        QFETCH(QString, note);
        const QString data = QFileInfo(fixture_->archive()).absolutePath();
        target.replace(QLatin1String("%D"), data);
        note.replace(QLatin1String("%D"), data);
        if (madeBefore) {
            // The file is made at the single-slash form of the path, which is the same file the
            // server reaches through the double-slash name it is sent.
            QFile file(QString(target).replace(QLatin1String("//"), QLatin1String("/")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("cudza baza");
        }
        RecordingWindow window;
        // The value empty selects the fixture's empty archive; both current rows use the whole
        // one.
        window.archive =
            archive == QLatin1String("empty") ? fixture_->emptyArchive() : fixture_->archive();
        window.target = target;
        try {
            RestoreCommand::run(window, *service_);
            QFAIL("no exception");
        } catch (const EFIBError& error) {
            // With no note, neither leftover wording may appear, as seen in the truncated-archive
            // and full-filesystem messages. The file there before is not the restore's, and in the
            // other row no file is made.
            if (note.isEmpty())
                QVERIFY2(!error.message().contains(QStringLiteral("pozostaje")) &&
                             !error.message().contains(QStringLiteral("pozostawiło")),
                         qPrintable(error.message()));
            else
                QVERIFY2(error.message().contains(note), qPrintable(error.message()));
        }
    }

    void tooLongPathSendsNothing() {
        // The server's own file goes by name in the request.
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        service.setProtocol(TRestoreService::Protocol::Remote);
        service.setServerName(QStringLiteral("localhost"));
        RecordingWindow window;
        // A server-form archive whose path is 70000 characters long. Under the remote protocol it
        // goes into the request by name, and the client fails it before any attach.
        window.archive = "localhost:/" + QString(70000, QLatin1Char('a'));
        window.target = freshTarget();
        QVERIFY_THROWS_EXCEPTION(EFIBClientError, RestoreCommand::run(window, service));
        QCOMPARE(service.attachCount(), 0);
        // Even this failure ends with the button back on and the failure message shown, as in
        // failureRoad.
        QCOMPARE(window.calls.last(), QStringLiteral("button on"));
        QVERIFY(window.calls.contains(Failed));
    }
};

QTEST_GUILESS_MAIN(TestRestoreCommand)
#include "tst_restore_command.moc"

// The engine child and its channel: what crosses it, and what the program
// sees when the child dies.
#include "EFIBEngineError.h"
#include "EFIBRestoreIncompleteError.h"
#include "ERestoreRefused.h"
#include "EngineChildChannel.h"
#include "RecordingWindow.h"
#include "RestoreCommand.h"
#include "TRestoreService.h"

#include <QtTest>

#include <signal.h>

#include <atomic>
#include <thread>

using namespace rozpakuj;
using rozpakuj::test::RecordingWindow;

class TestRestoreEngineChild : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    // An archive the command can open; the stand-in engine reads none of it.
    QString someArchive() {
        const QString path = dir_.filePath(QStringLiteral("archiwum.fbk"));
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write(QByteArray("\x00\x02\x04\x0a\x00\x00\x00", 7) +
                       "archiwum"); // as an archive starts
        return path;
    }

private Q_SLOTS:
    void statusCrossesTheChannel_data() {
        QTest::addColumn<QList<qint64>>("vector"); // texts given as indexes into `texts`
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("no failure") << QList<qint64>{isc_arg_gds, 0, isc_arg_end} << QStringList{};
        QTest::newRow("code and file name")
            << QList<qint64>{isc_arg_gds, isc_io_error,      isc_arg_string, 0,
                             isc_arg_gds, isc_io_create_err, isc_arg_unix,   28,
                             isc_arg_end}
            << QStringList{QStringLiteral("/dane/baza żółta.fdb")};
        QTest::newRow("counted string and sql state")
            << QList<qint64>{isc_arg_gds,
                             isc_net_read_err,
                             isc_arg_cstring,
                             -1,
                             0,
                             isc_arg_sql_state,
                             1,
                             isc_arg_end}
            << QStringList{QStringLiteral("połączenie"), QStringLiteral("08006")};
    }

    void statusCrossesTheChannel() {
        QFETCH(QList<qint64>, vector);
        QFETCH(QStringList, texts);
        std::vector<QByteArray> bytes;
        for (const QString& text : texts)
            bytes.push_back(text.toUtf8());
        ISC_STATUS_ARRAY original = {};
        for (qsizetype i = 0; i < vector.size(); ++i) {
            const qint64 type = i > 0 ? vector[i - 1] : 0;
            original[i] = ISC_STATUS(vector[i]);
            if (i > 0 && (type == isc_arg_string || type == isc_arg_sql_state))
                original[i] =
                    reinterpret_cast<ISC_STATUS>(bytes[std::size_t(vector[i])].constData());
        }
        // A counted string: its length, then the text (not closed by a zero).
        for (qsizetype i = 0; i + 2 < vector.size(); ++i) {
            if (vector[i] == isc_arg_cstring) {
                const QByteArray& text = bytes[std::size_t(vector[i + 2])];
                original[i + 1] = ISC_STATUS(text.size());
                original[i + 2] = reinterpret_cast<ISC_STATUS>(text.constData());
            }
        }

        EngineChildChannel::DecodedStatus decoded;
        QVERIFY(decoded.decode(EngineChildChannel::encodeStatus(original)));
        ISC_STATUS_ARRAY copy;
        std::fill(std::begin(copy), std::end(copy), ISC_STATUS(-5));
        decoded.copyTo(copy);
        QCOMPARE(decoded.failure(), original[1]);
        int textIndex = 0;
        for (int i = 0, j = 0; original[i] != isc_arg_end; ++i, ++j) {
            const ISC_STATUS type = original[i];
            if (type == isc_arg_cstring) {
                // Arrives as a plain string.
                QCOMPARE(copy[j], ISC_STATUS(isc_arg_string));
                QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(copy[j + 1])),
                         texts[textIndex++]);
                i += 2;
                ++j;
                continue;
            }
            QCOMPARE(copy[j], type);
            ++i;
            ++j;
            if (type == isc_arg_string || type == isc_arg_sql_state)
                QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(copy[j])),
                         texts[textIndex++]);
            else
                QCOMPARE(copy[j], original[i]);
        }
    }

    // A local archive reaches the child's engine block by block in the send
    // items of the queries, named "stdin" in the request; one typed as a file
    // of this machine in the server form too. Another host's is refused
    // before any child starts.
    void archiveCrossesTheChannel_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("typed"); // %1: the archive's path
        QTest::addColumn<bool>("refused");
        QTest::newRow("the first bytes only") << 7 << "%1" << false;
        QTest::newRow("one block") << 1000 << "%1" << false;
        QTest::newRow("several blocks, a short one last") << 200001 << "%1" << false;
        QTest::newRow("server form of this machine") << 5000 << "localhost:%1" << false;
        QTest::newRow("server form of another host") << 5000 << "db.example.org:%1" << true;
    }

    void archiveCrossesTheChannel() {
        QFETCH(int, size);
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        // Starts as an archive of format 10 does, past the check of the first bytes.
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 7919) % 251);
        bytes.replace(0, 7, QByteArray("\x00\x02\x04\x0a\x00\x00\x00", 7));
        const QString archive = dir_.filePath(QStringLiteral("strumień-%1.fbk").arg(size));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(size));
        file.close();

        qputenv("ROZPAKUJ_FAKE_ENGINE", "stream");
        TRestoreService service;
        service.setEngineChild(QStringLiteral(ROZPAKUJ_FAKE_ENGINE));
        service.backupFile() = QStringList{typed.arg(archive)};
        service.databaseName() = QStringList{dir_.filePath(QStringLiteral("baza.fdb"))};
        try {
            service.serviceStart();
            QVERIFY(!refused);
        } catch (const ERestoreRefused& refusal) {
            QVERIFY2(refused, qPrintable(refusal.message()));
            QVERIFY2(refusal.message().contains(typed.arg(archive)), qPrintable(refusal.message()));
            QCOMPARE(service.attachCount(), 0);
            return;
        }
        QCOMPARE(service.lastOutput(),
                 (QStringList{
                     QStringLiteral("plik: stdin"),
                     QStringLiteral("bajty: %1 %2")
                         .arg(size)
                         .arg(QString::fromLatin1(
                             QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()))}));
        QCOMPARE(service.progress(), size > 0 ? std::optional<double>(1.0) : std::nullopt);
        service.releaseEngineChild();
    }

    // The query that takes the archive's last block may not return before
    // the engine has built the indexes: the share counts the block as it
    // goes out, so the last phase shows while that query waits.
    void progressCountsTheLastBlockAsItGoesOut() {
        const QString archive = dir_.filePath(QStringLiteral("ostatni-blok.fbk"));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Starts as an archive does; two full blocks of the stand-in's, then a short one.
        file.write(QByteArray("\x00\x02\x04\x0a\x00\x00\x00", 7) + QByteArray(69993, 'k'));
        file.close();
        const QString release = dir_.filePath(QStringLiteral("zwolnij"));
        qputenv("ROZPAKUJ_FAKE_ENGINE", "stream");
        qputenv("ROZPAKUJ_FAKE_HOLD", QFile::encodeName(release));
        const auto unset = qScopeGuard([] { qunsetenv("ROZPAKUJ_FAKE_HOLD"); });
        TRestoreService service;
        service.setEngineChild(QStringLiteral(ROZPAKUJ_FAKE_ENGINE));
        service.backupFile() = QStringList{archive};
        service.databaseName() = QStringList{dir_.filePath(QStringLiteral("baza.fdb"))};
        std::atomic<bool> done{false};
        std::thread restore([&] {
            service.serviceStart();
            done = true;
        });
        // The engine holds the last block until it is told to go on.
        bool lastPhaseWhileHeld = false;
        for (int waited = 0; waited < 5000 && !done; waited += 5) {
            if (service.progress() == std::optional<double>(1.0)) {
                lastPhaseWhileHeld = true;
                break;
            }
            QThread::msleep(5);
        }
        QFile(release).open(QIODevice::WriteOnly);
        restore.join();
        QVERIFY2(lastPhaseWhileHeld, "the share reached 1 only after the last block's query");
        QCOMPARE(service.lastOutput().constLast().section(u' ', 0, 1),
                 QStringLiteral("bajty: 70000"));
        service.releaseEngineChild();
    }

    void brokenStatusIsRefused() {
        ISC_STATUS_ARRAY original = {isc_arg_gds, isc_io_error, isc_arg_end};
        const QByteArray encoded = EngineChildChannel::encodeStatus(original);
        EngineChildChannel::DecodedStatus decoded;
        QVERIFY(!decoded.decode(encoded.left(encoded.size() - 3)));
        QVERIFY(!decoded.decode(QByteArray(3, 'x')));
    }

    // A restore without verbose output that succeeds sends no line; any line
    // means the archive was damaged and rows may be missing, in whatever
    // words the engine or its message file gives it. Real outputs of a
    // damaged archive on both routes, relayed by the child as the service's.
    void outputLinesMakeTheRestoreIncomplete_data() {
        QTest::addColumn<QString>("output"); // a file under data/, "" for none
        QTest::addColumn<bool>("done");
        QTest::newRow("restore that succeeded") << "" << true;
        QTest::newRow("embedded engine, damaged archive") << "output-embedded-damaged.txt" << false;
        QTest::newRow("server, damaged archive") << "output-server-damaged.txt" << false;
        // As reported from a server whose message file did not match.
        QTest::newRow("server without its messages") << "output-server-no-messages.txt" << false;
    }

    void outputLinesMakeTheRestoreIncomplete() {
        QFETCH(QString, output);
        QFETCH(bool, done);
        const QString file = output.isEmpty() ? dir_.filePath(QStringLiteral("none.txt"))
                                              : QStringLiteral(ROZPAKUJ_TEST_DATA "/") + output;
        QStringList lines;
        QFile source(file);
        if (source.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(source.readAll()).split(u'\n', Qt::SkipEmptyParts);
        qputenv("ROZPAKUJ_FAKE_ENGINE", "output");
        qputenv("ROZPAKUJ_FAKE_OUTPUT", QFile::encodeName(file));
        TRestoreService service;
        service.setEngineChild(QStringLiteral(ROZPAKUJ_FAKE_ENGINE));
        RecordingWindow window;
        window.archive = someArchive();
        window.target = dir_.filePath(QStringLiteral("baza-%1.fdb").arg(QTest::currentDataTag()));
        try {
            RestoreCommand::run(window, service);
            QVERIFY(done);
            QVERIFY(window.calls.contains(
                QStringLiteral("box [Informacja] [Zakończono rozpakowywanie]")));
        } catch (const EFIBRestoreIncompleteError& error) {
            QVERIFY2(!done, qPrintable(error.message()));
            QCOMPARE(error.serviceOutput(), lines);
            QCOMPARE(error.database(), window.target);
            // The lines reach the exception log's report through the message.
            for (const QString& line : lines)
                QVERIFY(error.message().contains(line));
        }
    }

    // However the engine child ends, the restore fails with a message naming
    // the archive and how the engine ended, the window is given back, and the
    // next restore starts a new child.
    void engineThatEndsFailsTheRestore_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("how");
        const QString fake = QStringLiteral(ROZPAKUJ_FAKE_ENGINE);
        QTest::newRow("crash when started")
            << "crash-at-start" << fake << "zakończył pracę nagle (sygnał SIGSEGV";
        QTest::newRow("exit while the output is read")
            << "exit-at-query" << fake << "zakończył pracę nagle (kod wyjścia 5)";
        QTest::newRow("no engine child")
            << "" << dir_.filePath(QStringLiteral("missing-engine"))
            << "nie dał się uruchomić (" + dir_.filePath(QStringLiteral("missing-engine"));
    }

    void engineThatEndsFailsTheRestore() {
        QFETCH(QString, mode);
        QFETCH(QString, executable);
        QFETCH(QString, how);
        qputenv("ROZPAKUJ_FAKE_ENGINE", mode.toUtf8());
        TRestoreService service;
        service.setEngineChild(executable);
        RecordingWindow window;
        window.archive = someArchive();
        window.target = dir_.filePath(QStringLiteral("baza.fdb"));
        try {
            RestoreCommand::run(window, service);
            QFAIL("no exception");
        } catch (const EFIBEngineError& error) {
            QVERIFY2(error.message().startsWith(
                         QStringLiteral("Rozpakowywanie archiwum \"%1\" nie powiodło się: silnik "
                                        "bazy danych ")
                             .arg(window.archive) +
                         how),
                     qPrintable(error.message()));
        }
        QCOMPARE(window.calls.last(), QStringLiteral("button on"));
        QVERIFY(window.calls.contains(
            QStringLiteral("message [Wystąpił błąd podczas próby archiwizacji]")));
        QVERIFY(!service.active());
        QCOMPARE(service.engineChildPid(), pid_t(0));

        if (executable != QLatin1String(ROZPAKUJ_FAKE_ENGINE))
            return;
        qputenv("ROZPAKUJ_FAKE_ENGINE", "well");
        service.setActive(true);
        const pid_t second = service.engineChildPid();
        QVERIFY(second > 0);
        service.serviceStart();
        QCOMPARE(service.attachCount(), 2);
        QVERIFY(::kill(second, 0) == 0);
        service.setActive(false);
        // Detached: the child has gone and was reaped.
        QVERIFY(::kill(second, 0) != 0);
    }
};

QTEST_GUILESS_MAIN(TestRestoreEngineChild)
#include "tst_restore_engine_child.moc"

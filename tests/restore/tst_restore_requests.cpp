// Bytes of the attach block and of the start requests.
#include "AttachBlock.h"
#include "EFIBClientError.h"
#include "ERestoreRefused.h"
#include "ServiceRequest.h"
#include "TRestoreService.h"

#include <ibase.h>

#include <QtTest>

using namespace rozpakuj;

namespace {

// Each value is cut to one byte, so hex tags like 0x6C and small lengths can be spelled inline.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int value : values)
        out.append(static_cast<char>(value));
    return out;
}

// Tag, then the text's size as low byte and high byte, then the text: withLength16(5, "/a.fbk")
// gives 05 06 00 followed by the path.
QByteArray withLength16(int tag, const QByteArray& text) {
    return bytes({tag, int(text.size() & 0xFF), int(text.size() >> 8)}) + text;
}

// The same six bytes streamedRestoreRequest spells out from constants: the restore action, the
// options item, then options 0x2000 as four little-endian bytes. Every request below built with
// .options = 0x2000 starts with it.
const QByteArray RestoreHeader = bytes({0x02, 0x6C, 0x00, 0x20, 0x00, 0x00});

} // namespace

class TestRestoreRequests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // After the two head bytes, each item is a tag (28 for user_name, 29 for password, per these
    // rows), a one-byte length and the value. Names match without case and with the isc_spb_
    // prefix dropped. The value is everything after the first '='. Items follow the list's order.
    // Lines whose name is empty or blank are skipped.
    void attachBlock_data() {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray head = bytes({2, 2});
        const QByteArray sysdba = bytes({28, 6}) + "SYSDBA";
        QTest::newRow("user and password") << QStringList{"user_name=SYSDBA", "password=tajne"}
                                           << head + sysdba + bytes({29, 5}) + "tajne";
        QTest::newRow("order kept") << QStringList{"password=tajne", "user_name=SYSDBA"}
                                    << head + bytes({29, 5}) + "tajne" + sysdba;
        QTest::newRow("names without case, prefix dropped")
            << QStringList{"ISC_SPB_USER_NAME=SYSDBA", "Password=x"}
            << head + sysdba + bytes({29, 1}) + "x";
        QTest::newRow("value after the first '=' only")
            << QStringList{"password=a=b"} << head + bytes({29, 3}) + "a=b";
        QTest::newRow("empty value") << QStringList{"password="} << head + bytes({29, 0});
        QTest::newRow("blank names skipped")
            << QStringList{"", "  ", "=x", " =y", "user_name=SYSDBA"} << head + sysdba;
        QTest::newRow("no lines") << QStringList{} << head;
    }

    // With SystemCodePage no item is added after the parameters; compare the Utf8 case below.
    void attachBlock() {
        QFETCH(QStringList, params);
        QFETCH(QByteArray, expected);
        QCOMPARE(AttachBlock::build(params, AttachBlock::FileNames::SystemCodePage), expected);
    }

    void attachBlockSaysNamesAreUtf8() {
        const QByteArray block =
            AttachBlock::build({"user_name=SYSDBA"}, AttachBlock::FileNames::Utf8);
        // Utf8 appends tag 118 with zero length after the parameter items.
        QCOMPARE(block, bytes({2, 2, 28, 6}) + "SYSDBA" + bytes({118, 0}));
    }

    void attachBlockRefusals_data() {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<int>("message");
        // Limits are counted in encoded bytes: 128 copies of U+0105 take 2 bytes each in UTF-8,
        // 256 in all, one over the 255 a one-byte length holds.
        const QString longSecret(256, QLatin1Char('s'));
        QTest::newRow("password of 256 bytes")
            << QStringList{"password=" + longSecret} << int(ClientMessage::ItemTooLong);
        QTest::newRow("user name of 256 bytes (UTF-8)")
            << QStringList{"user_name=" + QString(128, QChar(0x0105))}
            << int(ClientMessage::ItemTooLong);
        QTest::newRow("unknown name")
            << QStringList{"pasword=s"} << int(ClientMessage::UnknownParameter);
        // Each of the 300 passwords fits on its own (255 bytes), but 300 × (2 + 255) + 2 = 77102
        // bytes passes the 65535 block limit, so only the total is refused.
        QStringList many;
        for (int i = 0; i < 300; ++i)
            many << "password=" + QString(255, QLatin1Char('s'));
        QTest::newRow("block over 65535 bytes") << many << int(ClientMessage::RequestTooLong);
    }

    void attachBlockRefusals() {
        QFETCH(QStringList, params);
        QFETCH(int, message);
        try {
            (void)AttachBlock::build(params, AttachBlock::FileNames::Utf8);
            QFAIL("no exception");
        } catch (const EFIBClientError& error) {
            QCOMPARE(int(error.messageId()), message);
            QVERIFY2(!error.message().contains(QLatin1String("sss")),
                     "a password value leaked into the message");
        }
    }

    // 255 bytes is accepted: two head bytes, tag, length byte and value make 259, and byte 3 is
    // the length read unsigned.
    void attachBlockLimitsAreInclusive() {
        const QString secret(255, QLatin1Char('s'));
        const QByteArray block =
            AttachBlock::build({"password=" + secret}, AttachBlock::FileNames::SystemCodePage);
        QCOMPARE(block.size(), 2 + 2 + 255);
        QCOMPARE(quint8(block.at(3)), quint8(255));
    }

    void restoreRequest_data() {
        QTest::addColumn<QStringList>("backupFiles");
        QTest::addColumn<QStringList>("databaseNames");
        QTest::addColumn<QByteArray>("expected");
        // 6 header bytes, then 3 + 8 for the archive (item 5), then 3 + 8 for the database (item
        // 106): 28 bytes.
        QTest::newRow("example of 28 bytes")
            << QStringList{"C:\\a.fbk"} << QStringList{"C:\\b.fdb"}
            << bytes({0x02, 0x6C, 0x00, 0x20, 0x00, 0x00, 0x05, 0x08, 0x00}) + "C:\\a.fbk" +
                   bytes({0x6A, 0x08, 0x00}) + "C:\\b.fdb";
        QTest::newRow("both lists empty") << QStringList{} << QStringList{} << RestoreHeader;
        QTest::newRow("archive only")
            << QStringList{"/a.fbk"} << QStringList{} << RestoreHeader + withLength16(5, "/a.fbk");
        QTest::newRow("database only") << QStringList{} << QStringList{"/b.fdb"}
                                       << RestoreHeader + withLength16(106, "/b.fdb");
        // Lines made only of whitespace are dropped. Other lines are sent untrimmed, as the next
        // row shows. Every archive item comes before any database item.
        QTest::newRow("blank lines skipped")
            << QStringList{"", "  ", "\t", "/a.fbk"} << QStringList{" ", "/b.fdb", ""}
            << RestoreHeader + withLength16(5, "/a.fbk") + withLength16(106, "/b.fdb");
        QTest::newRow("untrimmed lines kept")
            << QStringList{" /a.fbk "} << QStringList{"/b.fdb\t"}
            << RestoreHeader + withLength16(5, " /a.fbk ") + withLength16(106, "/b.fdb\t");
        QTest::newRow("archives before databases, order kept")
            << QStringList{"/a1", "/a2"} << QStringList{"/d1", "/d2"}
            << RestoreHeader + withLength16(5, "/a1") + withLength16(5, "/a2") +
                   withLength16(106, "/d1") + withLength16(106, "/d2");
        QTest::newRow("Polish names in UTF-8")
            << QStringList{"/źródło.fbk"} << QStringList{"/gęś.fdb"}
            << RestoreHeader + withLength16(5, QString("/źródło.fbk").toUtf8()) +
                   withLength16(106, QString("/gęś.fdb").toUtf8());
        // 300 is 0x012C, so its length goes out as 2C 01.
        const QByteArray path300 = "/" + QByteArray(299, 'x');
        QTest::newRow("length over 255 in two bytes")
            << QStringList{QString::fromLatin1(path300)} << QStringList{}
            << RestoreHeader + bytes({5, 0x2C, 0x01}) + path300;
    }

    void restoreRequest() {
        QFETCH(QStringList, backupFiles);
        QFETCH(QStringList, databaseNames);
        QFETCH(QByteArray, expected);
        const QByteArray request = ServiceRequest::restore(
            {.backupFiles = backupFiles, .databaseNames = databaseNames, .options = 0x2000});
        // Comparing spaced hex makes a mismatch readable byte by byte in the failure output.
        QCOMPARE(request.toHex(' '), expected.toHex(' '));
    }

    void restoreRequestOptionalItems() {
        const QByteArray request = ServiceRequest::restore({.backupFiles = {},
                                                            .databaseNames = {"/b"},
                                                            .options = 0x2000,
                                                            .verbose = true,
                                                            .pageSize = 8192,
                                                            .pageBuffers = 0x01020304});
        // The optional items follow the database: verbose as the bare tag 107, page size as tag 10
        // with 8192 = 0x2000 as 00 20 00 00, and page buffers as tag 9 with 0x01020304 reversed
        // into 04 03 02 01.
        QCOMPARE(request.toHex(' '),
                 (RestoreHeader + withLength16(106, "/b") + bytes({107}) +
                  bytes({10, 0x00, 0x20, 0x00, 0x00}) + bytes({9, 0x04, 0x03, 0x02, 0x01}))
                     .toHex(' '));
    }

    void restoreRequestRefusals_data() {
        QTest::addColumn<QStringList>("backupFiles");
        QTest::addColumn<QStringList>("databaseNames");
        QTest::addColumn<int>("message");
        // 1 + 65534 = 65535 characters, the most one item's length can hold. One more 'a' gives
        // 65536, refused as an item. On its own, 6 + 3 + 65535 bytes is a whole request that is
        // too long.
        const QString longest = "/" + QString(65534, QLatin1Char('a'));
        QTest::newRow("archive path of 65536 bytes")
            << QStringList{longest + "a"} << QStringList{} << int(ClientMessage::ItemTooLong);
        // Each U+017C is two bytes in UTF-8, so after the slash the path is over 65535 bytes even
        // though it has fewer characters.
        QTest::newRow("database path of 65536 bytes (UTF-8)")
            << QStringList{} << QStringList{"/" + QString(32768, QChar(0x017C))}
            << int(ClientMessage::ItemTooLong);
        QTest::newRow("request over 65535 bytes")
            << QStringList{longest} << QStringList{} << int(ClientMessage::RequestTooLong);
        // 300 × (3 + 255) + 6 = 77406 bytes, while each path alone fits.
        QTest::newRow("many paths over 65535 bytes")
            << QStringList(300, "/" + QString(254, 'a')) << QStringList{}
            << int(ClientMessage::RequestTooLong);
    }

    void restoreRequestRefusals() {
        QFETCH(QStringList, backupFiles);
        QFETCH(QStringList, databaseNames);
        QFETCH(int, message);
        try {
            (void)ServiceRequest::restore(
                {.backupFiles = backupFiles, .databaseNames = databaseNames, .options = 0x2000});
            QFAIL("no exception");
        } catch (const EFIBClientError& error) {
            QCOMPARE(int(error.messageId()), message);
            // The 400-character ceiling keeps a 65535-character path from being copied whole into
            // the message.
            QVERIFY(error.message().size() < 400);
        }
    }

    // 65535 - 6 - 3 - 1 = 65525 letters plus the slash makes a 65526-byte path, and 6 + 3 + 65526
    // = 65535: a request exactly at the limit is accepted.
    void restoreRequestLargestPathFits() {
        const QString path = "/" + QString(65535 - 6 - 3 - 1, QLatin1Char('a'));
        QCOMPARE(
            ServiceRequest::restore({.backupFiles = {path}, .databaseNames = {}, .options = 0x2000})
                .size(),
            65535);
    }

    void streamedRestoreRequest() {
        // Built by hand from the services API constants: the archive is named
        // "stdin", whatever the local path; the database keeps its own.
        QByteArray expected;
        expected.append(char(isc_action_svc_restore));
        expected.append(char(isc_spb_options));
        expected.append(QByteArray("\x00\x20\x00\x00", 4)); // isc_spb_res_create, little-endian
        expected.append(char(isc_spb_bkp_file));
        expected.append(QByteArray("\x05\x00", 2));
        expected.append("stdin");
        expected.append(char(isc_spb_dbname));
        expected.append(QByteArray("\x0A\x00", 2));
        expected.append("/srv/b.fdb");
        // 1 + 1 + 4 + 1 + 2 + 5 + 1 + 2 + 10 = 27 bytes.
        QCOMPARE(expected.size(), 27);

        // No protocol or server is set here, and the local archive path still goes out as "stdin".
        TRestoreService service(nullptr);
        service.backupFile() = QStringList{QStringLiteral("/home/ala/kopia.fbk")};
        service.databaseName() = QStringList{QStringLiteral("/srv/b.fdb")};
        QCOMPARE(service.restoreRequest(), expected);
    }

    // Which name of the archive the request carries, by where the archive
    // lies and where the restore goes.
    void archiveNameSent_data() {
        QTest::addColumn<QString>("server"); // empty: this machine's engine
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("sent"); // empty: refused
        QTest::newRow("local file, engine here") << ""
                                                 << "/home/ala/a.fbk"
                                                 << "stdin";
        QTest::newRow("local file, server") << "db.example.org"
                                            << "/home/ala/a.fbk"
                                            << "stdin";
        QTest::newRow("this machine's form, engine here") << ""
                                                          << "localhost:/var/tmp/a.fbk"
                                                          << "stdin";
        QTest::newRow("the server's own file") << "localhost"
                                               << "localhost:/var/tmp/a.fbk"
                                               << "/var/tmp/a.fbk";
        QTest::newRow("the server's own file, named otherwise") << "localhost"
                                                                << "127.0.0.1:/var/tmp/a.fbk"
                                                                << "/var/tmp/a.fbk";
        QTest::newRow("the server's own file, a port typed") << "db.example.org/3051"
                                                             << "db.example.org/3051:/srv/a.fbk"
                                                             << "/srv/a.fbk";
        QTest::newRow("this machine's file, another server") << "db.example.org"
                                                             << "localhost:/var/tmp/a.fbk"
                                                             << "stdin";
        QTest::newRow("another host's file, engine here") << ""
                                                          << "db.example.org:/srv/a.fbk"
                                                          << "";
        QTest::newRow("another host's file, another server") << "db.example.org"
                                                             << "kopie.example.org:/srv/a.fbk"
                                                             << "";
    }

    void archiveNameSent() {
        QFETCH(QString, server);
        QFETCH(QString, archive);
        QFETCH(QString, sent);
        TRestoreService service(nullptr);
        // An empty server name selects the local engine, matching the empty-server rows.
        service.setProtocol(server.isEmpty() ? TRestoreService::Protocol::Local
                                             : TRestoreService::Protocol::Remote);
        service.setServerName(server);
        service.backupFile() = QStringList{archive};
        service.databaseName() = QStringList{QStringLiteral("/srv/b.fdb")};
        try {
            const QByteArray request = service.restoreRequest();
            // Rows expecting a refusal fail here if a request comes back, with the request's bytes
            // as the failure text.
            QVERIFY2(!sent.isEmpty(), request.constData());
            QCOMPARE(request, RestoreHeader + withLength16(isc_spb_bkp_file, sent.toUtf8()) +
                                  withLength16(isc_spb_dbname, "/srv/b.fdb"));
        } catch (const ERestoreRefused& refusal) {
            // The refusal must name the archive, and the server too when one was given.
            QVERIFY2(sent.isEmpty(), qPrintable(refusal.message()));
            QVERIFY2(refusal.message().contains(archive), qPrintable(refusal.message()));
            if (!server.isEmpty())
                QVERIFY2(refusal.message().contains(server), qPrintable(refusal.message()));
        }
    }

    void headerStatisticsRequest() {
        // Tag 11 and the database item, then the options item 108 with the value 4 as four
        // little-endian bytes.
        QCOMPARE(ServiceRequest::headerStatistics("/b.fdb").toHex(' '),
                 (bytes({11}) + withLength16(106, "/b.fdb") + bytes({108, 4, 0, 0, 0})).toHex(' '));
    }
};

// No application object is made; these tests only build byte arrays and call TRestoreService
// without attaching.
QTEST_APPLESS_MAIN(TestRestoreRequests)
#include "tst_restore_requests.moc"

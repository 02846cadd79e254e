// Parsing of output replies and header statistics; text of status errors.
#include "DatabaseHeader.h"
#include "EFIBClientError.h"
#include "EFIBInterBaseError.h"
#include "ServiceReply.h"
#include "StatusError.h"

#include <QtTest>

#include <map>

using namespace rozpakuj;

namespace {

// Reads `length` bytes with the least significant byte first, so {0x2C, 0x01} gives 300. Each
// parse call below receives it as its count reader.
long littleEndian(const char* bytes, short length) {
    long value = 0;
    for (short i = 0; i < length; ++i)
        value |= long(quint8(bytes[i])) << (8 * i);
    return value;
}

// Writes the item byte, then a 16-bit little-endian length, then the text, then each tail value as
// one byte. The length is passed apart from the text, so a row can declare more or fewer bytes
// than it supplies; reply(62, 300, ...) starts 3E 2C 01.
QByteArray reply(int item, int length, const QByteArray& text, QList<int> tail) {
    QByteArray out;
    out.append(char(item));
    out.append(char(length & 0xFF));
    out.append(char(length >> 8));
    out.append(text);
    for (int value : tail)
        out.append(char(value));
    return out;
}

// Status vectors whose entries index a table of messages.
class FakeStatusText : public StatusTextSource {
public:
    // sqlCode returns the fixed code whatever status it gets. sqlMessage gives the text only when
    // it is asked for that same code, so if StatusError passed any other number, "wrong code"
    // would show up in the compared message.
    FakeStatusText(int code, QByteArray sqlMessage, QList<QByteArray> lines)
        : code_(code), sqlMessage_(std::move(sqlMessage)), lines_(std::move(lines)) {}

    int sqlCode(const ISC_STATUS*) override { return code_; }
    QByteArray sqlMessage(int code, int limit) override {
        limits_.append(limit);
        return code == code_ ? sqlMessage_ : QByteArray("wrong code");
    }
    std::optional<QByteArray> nextMessage(const ISC_STATUS** cursor, int limit) override {
        limits_.append(limit);
        const auto index = std::size_t(**cursor);
        if (index >= std::size_t(lines_.size()))
            return std::nullopt;
        ++*cursor;
        return lines_.at(qsizetype(index));
    }
    // Every limit asked for is kept in call order, so the test can check that the SQL message is
    // requested with 512 and every later line with 20480.
    QList<int> limits_;

private:
    int code_;
    QByteArray sqlMessage_;
    QList<QByteArray> lines_;
};

} // namespace

class TestRestoreReply : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A zero length marks the end of output. Bytes after the end item are ignored. A zero byte
    // inside the declared text shortens it ("ab\0cd" gives "ab"). A 300-byte line checks that the
    // high length byte is used.
    void validReplies_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("end");
        QTest::newRow("line") << reply(62, 5, "hello", {1}) << QByteArray("hello") << false;
        QTest::newRow("end of output") << reply(62, 0, {}, {1}) << QByteArray() << true;
        QTest::newRow("garbage after the end item")
            << reply(62, 2, "ok", {1, 9, 9}) << QByteArray("ok") << false;
        QTest::newRow("text cut at a zero byte")
            << reply(62, 5, QByteArray("ab\0cd", 5), {1}) << QByteArray("ab") << false;
        QTest::newRow("line of 300 bytes")
            << reply(62, 300, QByteArray(300, 'x'), {1}) << QByteArray(300, 'x') << false;
        QTest::newRow("UTF-8 text") << reply(62, 4, "żó", {1}) << QByteArray("żó") << false;
    }

    void validReplies() {
        QFETCH(QByteArray, buffer);
        QFETCH(QByteArray, text);
        QFETCH(bool, end);
        // The row's whole buffer is given with its exact size, so reading one byte too far shows
        // up as a malformed reply.
        const ServiceReply::Line line =
            ServiceReply::parse(buffer.constData(), int(buffer.size()), &littleEndian);
        QCOMPARE(line.text, text);
        QCOMPARE(line.end, end);
    }

    // In each row one rule breaks: the item is not 62; the item is 2; 0 sits where the end byte 1
    // belongs; a length of 3 swallows the end byte into the text; the length runs past the data;
    // the end byte is missing; the length bytes are missing; or nothing is there at all.
    void malformedReplies_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::newRow("wrong item") << reply(63, 2, "ok", {1});
        QTest::newRow("truncated item") << reply(2, 0, {}, {1});
        QTest::newRow("missing end item") << reply(62, 2, "ok", {0});
        QTest::newRow("end item one byte early") << reply(62, 3, "ok", {1});
        QTest::newRow("length past the buffer") << reply(62, 200, "ok", {1});
        QTest::newRow("end item just past the buffer") << reply(62, 2, "ok", {});
        QTest::newRow("length bytes missing") << QByteArray(1, char(62));
        QTest::newRow("empty buffer") << QByteArray();
    }

    // Every malformed buffer must raise the same client error: a fixed English text,
    // UnexpectedOutput as the id, and EFIBError in its class chain. QFAIL is reached only if parse
    // returns.
    void malformedReplies() {
        QFETCH(QByteArray, buffer);
        try {
            (void)ServiceReply::parse(buffer.constData(), int(buffer.size()), &littleEndian);
            QFAIL("no exception");
        } catch (const EFIBClientError& error) {
            QCOMPARE(error.message(), QStringLiteral("Unexpected Output buffer value"));
            QCOMPARE(error.messageId(), ClientMessage::UnexpectedOutput);
            QVERIFY(error.inherits(QStringLiteral("EFIBError")));
        }
    }

    // The buffer declares 0x0500 (1280) bytes, but the lambda answers 3 for a two-byte count and
    // -1 for anything else. Getting "abc" back shows that parse takes the length from the reader
    // and asks it for exactly two bytes.
    void lengthIsReadWithTheCountReader() {
        // The count comes from the reader (the client library), not from our own decoding.
        const QByteArray buffer = reply(62, 0x0500, "abc", {1});
        const ServiceReply::Line line =
            ServiceReply::parse(buffer.constData(), int(buffer.size()),
                                [](const char*, short length) { return length == 2 ? 3L : -1L; });
        QCOMPARE(line.text, QByteArray("abc"));
    }

    // The server's version: its item and the end item; anything else is a
    // reply we cannot read.
    void versionReplies_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QByteArray>("text"); // "!": refused
        // A 29-byte text, long enough to show that the reply's length is taken from the row.
        const QByteArray version("LI-V3.0.11.33703 Firebird 3.0");
        QTest::newRow("version") << reply(isc_info_svc_server_version, int(version.size()), version,
                                          {1})
                                 << version;
        QTest::newRow("a line instead") << reply(62, 2, "ok", {1}) << QByteArray("!");
        QTest::newRow("missing end item")
            << reply(isc_info_svc_server_version, 2, "ok", {0}) << QByteArray("!");
        QTest::newRow("length past the buffer")
            << reply(isc_info_svc_server_version, 90, "ok", {1}) << QByteArray("!");
        QTest::newRow("empty buffer") << QByteArray() << QByteArray("!");
    }

    // A row expecting text passes only if parseText returns exactly that text. A "!" row passes
    // only through the catch, since a returned value would not equal "!". Asking for the version
    // item makes line item 62 a refusal.
    void versionReplies() {
        QFETCH(QByteArray, buffer);
        QFETCH(QByteArray, text);
        try {
            QCOMPARE(ServiceReply::parseText(buffer.constData(), int(buffer.size()),
                                             char(isc_info_svc_server_version), &littleEndian),
                     text);
        } catch (const EFIBClientError& error) {
            QCOMPARE(text, QByteArray("!"));
            QCOMPARE(error.messageId(), ClientMessage::UnexpectedOutput);
        }
    }

    void streamedReplies_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<uint>("wanted");
        QTest::addColumn<bool>("notReady");
        QTest::addColumn<bool>("end");
        // Item 78 followed by four count bytes read low byte first: 00 00 01 00 gives 0x00010000.
        const QByteArray askFor64k = QByteArray("\x4e\x00\x00\x01\x00", 5); // 78, 65536
        const QByteArray askForNone = QByteArray("\x4e\x00\x00\x00\x00", 5);
        // The rows show that an empty line ends the output only when no input is asked for (count
        // absent or zero) and no item 4 or 64 comes before the end byte. Those two items set
        // notReady instead. A line and an input request may come in either order.
        QTest::newRow("input wanted, no line")
            << askFor64k + reply(62, 0, {}, {1}) << QByteArray() << 65536u << false << false;
        QTest::newRow("line, then input wanted")
            << reply(62, 3, "abc", {}) + askFor64k + QByteArray(1, char(1)) << QByteArray("abc")
            << 65536u << false << false;
        QTest::newRow("busy") << askForNone + reply(62, 0, {}, {4, 1}) << QByteArray() << 0u << true
                              << false;
        QTest::newRow("timed out")
            << reply(62, 0, {}, {64, 1}) << QByteArray() << 0u << true << false;
        QTest::newRow("line, nothing wanted")
            << askForNone + reply(62, 2, "ok", {1}) << QByteArray("ok") << 0u << false << false;
        QTest::newRow("end of output")
            << askForNone + reply(62, 0, {}, {1}) << QByteArray() << 0u << false << true;
        QTest::newRow("garbage after the end item")
            << reply(62, 0, {}, {1, 62, 9}) << QByteArray() << 0u << false << true;
    }

    // All four fields are checked in every row, so a flag set by mistake fails even when the text
    // matches.
    void streamedReplies() {
        QFETCH(QByteArray, buffer);
        QFETCH(QByteArray, text);
        QFETCH(uint, wanted);
        QFETCH(bool, notReady);
        QFETCH(bool, end);
        const ServiceReply::Streamed parsed =
            ServiceReply::parseStreamed(buffer.constData(), int(buffer.size()), &littleEndian);
        QCOMPARE(parsed.text, text);
        QCOMPARE(parsed.inputWanted, quint32(wanted));
        QCOMPARE(parsed.notReady, notReady);
        QCOMPARE(parsed.end, end);
    }

    // Input and end items without a line item are refused, as are an unknown item 63, a second
    // line item, a 78 followed by too few count bytes, a length past the data, no end byte and an
    // empty buffer.
    void malformedStreamedReplies_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::newRow("no line item") << QByteArray("\x4e\x00\x00\x00\x00\x01", 6);
        QTest::newRow("unknown item") << reply(62, 0, {}, {63, 1});
        QTest::newRow("two line items") << reply(62, 0, {}, {}) + reply(62, 0, {}, {1});
        QTest::newRow("input count cut short") << reply(62, 0, {}, {78, 0, 1});
        QTest::newRow("length past the buffer") << reply(62, 200, "ok", {1});
        QTest::newRow("no end item") << reply(62, 2, "ok", {});
        QTest::newRow("empty buffer") << QByteArray();
    }

    void malformedStreamedReplies() {
        QFETCH(QByteArray, buffer);
        QVERIFY_THROWS_EXCEPTION(
            EFIBClientError, (void)ServiceReply::parseStreamed(buffer.constData(),
                                                               int(buffer.size()), &littleEndian));
    }

    // Only the value after isc_arg_gds is kept as a code. isc_arg_string skips one value.
    // isc_arg_cstring skips two, so the isc_arg_gds it swallows as its pointer is not read as a
    // code. isc_arg_sql_state and isc_arg_warning are passed over with their values. An unknown
    // kind such as 99 stops the walk before `exiting` is reached.
    void statusCodes_data() {
        QTest::addColumn<QList<qint64>>("vector");
        QTest::addColumn<QList<qint64>>("codes");
        const qint64 exists = 336330766; // the restore's "database already exists"
        const qint64 exiting = 336330835;
        QTest::newRow("codes with string arguments")
            << QList<qint64>{isc_arg_gds, exists,  isc_arg_string, 0x1234,
                             isc_arg_gds, exiting, isc_arg_end}
            << QList<qint64>{exists, exiting};
        QTest::newRow("counted string takes two values")
            << QList<qint64>{isc_arg_cstring, 1, isc_arg_gds, isc_arg_gds, exists, isc_arg_end}
            << QList<qint64>{exists};
        QTest::newRow("warning and SQL state skipped")
            << QList<qint64>{isc_arg_gds,     exists, isc_arg_sql_state, 0x10,
                             isc_arg_warning, 5,      isc_arg_end}
            << QList<qint64>{exists};
        QTest::newRow("unknown kind ends the walk")
            << QList<qint64>{isc_arg_gds, exists, 99, isc_arg_gds, exiting, isc_arg_end}
            << QList<qint64>{exists};
        QTest::newRow("success") << QList<qint64>{isc_arg_end} << QList<qint64>{};
    }

    // The array starts zeroed and each row ends with isc_arg_end, so the walk never reads past
    // what the row sets. Every row fits the array.
    void statusCodes() {
        QFETCH(QList<qint64>, vector);
        QFETCH(QList<qint64>, codes);
        ISC_STATUS_ARRAY status = {};
        for (qsizetype i = 0; i < vector.size(); ++i)
            status[i] = ISC_STATUS(vector.at(i));
        QCOMPARE(StatusError::codes(status), codes);
    }

    // Each text gets a full stop unless it already ends with one, and is followed by CRLF. The SQL
    // message comes first, then the lines in order. An empty text becomes ".".
    void statusErrorText_data() {
        QTest::addColumn<QByteArray>("sqlMessage");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full stops added")
            << QByteArray("Unsuccessful execution") << QList<QByteArray>{"first", "second"}
            << "Unsuccessful execution.\r\nfirst.\r\nsecond.\r\n";
        QTest::newRow("full stops not doubled")
            << QByteArray("Done.") << QList<QByteArray>{"first.", "second"}
            << "Done.\r\nfirst.\r\nsecond.\r\n";
        QTest::newRow("no lines") << QByteArray("Only") << QList<QByteArray>{} << "Only.\r\n";
        QTest::newRow("empty texts still get a full stop")
            << QByteArray() << QList<QByteArray>{""} << ".\r\n.\r\n";
        QTest::newRow("UTF-8 lines")
            << QByteArray("Błąd") << QList<QByteArray>{"plik /tmp/żółw.fdb"}
            << "Błąd.\r\nplik /tmp/żółw.fdb.\r\n";
    }

    // The status entries 0 to 5 are only indexes for the fake. Each row has at most two lines, so
    // the walk stops at the first index past them. The limit checks require 512 for the first call
    // (the SQL message) and 20480 for every line call, including the last one that finds nothing.
    void statusErrorText() {
        QFETCH(QByteArray, sqlMessage);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QString, expected);
        FakeStatusText source(-902, sqlMessage, lines);
        const ISC_STATUS status[] = {0, 1, 2, 3, 4, 5};
        QCOMPARE(StatusError::message(status, source), expected);
        QVERIFY(source.limits_.startsWith(512));
        QVERIFY(source.limits_.mid(1).count(20480) == source.limits_.size() - 1);
    }

    // raise must throw the InterBase error carrying the code from the source (-551). Its message
    // is built as in statusErrorText, and its class chain runs from the most derived class to
    // Exception.
    void statusErrorRaised() {
        FakeStatusText source(-551, "No permission", {"for this"});
        const ISC_STATUS status[] = {0, 1};
        try {
            StatusError::raise(status, source);
            QFAIL("no exception");
        } catch (const EFIBInterBaseError& error) {
            QCOMPARE(error.sqlCode(), -551);
            QCOMPARE(error.message(), QStringLiteral("No permission.\r\nfor this.\r\n"));
            QCOMPARE(error.classChain(), (QStringList{"EFIBInterBaseError", "EFIBError",
                                                      "EDatabaseError", "Exception"}));
        }
    }

    // Online needs an Attributes line. In these rows, force write or no attribute at all keeps the
    // database online, while single-user maintenance or full shutdown makes it offline, as does
    // output with no Attributes line or no output at all.
    void headerAttributes_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("online");
        QTest::newRow("complete restore")
            << QStringList{"Database header page information:", "\tFlags\t\t\t0 ",
                           "\tAttributes\t\tforce write ", ""}
            << true;
        QTest::newRow("no attributes at all") << QStringList{"\tAttributes\t\t"} << true;
        QTest::newRow("partial restore")
            << QStringList{"\tAttributes\t\tsingle-user maintenance "} << false;
        QTest::newRow("full shutdown")
            << QStringList{"\tAttributes\t\tforce write, full shutdown"} << false;
        QTest::newRow("no attributes line") << QStringList{"\tFlags\t0"} << false;
        QTest::newRow("no output") << QStringList{} << false;
    }

    void headerAttributes() {
        QFETCH(QStringList, lines);
        QFETCH(bool, online);
        QCOMPARE(DatabaseHeader::isOnline(lines), online);
    }
};

// No application object is made; these tests only build and parse byte arrays.
QTEST_APPLESS_MAIN(TestRestoreReply)
#include "tst_restore_reply.moc"

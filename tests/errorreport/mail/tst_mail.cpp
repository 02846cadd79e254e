/*
 * Tests the two parts of sending an error report by mail. MailtoUrl builds percent-encoded mailto
 * links and cuts long bodies down to a length limit, leaving a marker where it cut. MailHandOff
 * hands a message to the desktop's mail program. For each test, init() installs a
 * RecordingMailHandler as the mailto handler and cleanup() destroys it, so recordedCalls() shows
 * only what the current test launched. The MailtoUrl tests decode the returned link and compare it
 * with their input and their length limit. The MailHandOff tests check which route was used and
 * reported, and what the handler received; the locale and session-bus tests restore the
 * environment before checking.
 */
#include "RecordingMailHandler.h"
#include "mail/MailHandOff.h"
#include "mail/MailtoUrl.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

using namespace rozpakuj::errorreport;
using rozpakuj::test::RecordingMailHandler;

namespace {

// Each expected link spells this address out after "mailto:" as it is, so the tests rely on
// build() putting the recipient in unencoded.
const QString Recipient = QStringLiteral("wsparcie@rozpakuj.invalid");

// Reverses the percent-encoding of a link's body so it can be compared with the text that went in.
// Bytes that do not form valid UTF-8 come back as U+FFFD, which is what longBodyIsCutWithAMarker
// looks for.
QString decoded(const QString& encoded) {
    return QString::fromUtf8(QUrl::fromPercentEncoding(encoded.toLatin1()).toUtf8());
}

} // namespace

class TestMail : public QObject {
    Q_OBJECT

    // A temporary desktop environment whose "mailto" handler only records its
    // calls. A link asking for "slow" keeps the handler busy, like a mail
    // program that stays in the foreground, and then fails: only a caller that
    // waited for it would see the failure.
    std::unique_ptr<RecordingMailHandler> mail_;

    // One entry for each thing the handler recorded, in the order it was recorded; empty when the
    // handler was never started.
    QStringList recordedCalls() const { return mail_->calls(); }

private Q_SLOTS:
    void init() {
        // A fresh handler for every test. Its script sleeps 5 s and exits with 1 for any argument
        // containing "slow", and does nothing more for any other argument.
        mail_ = std::make_unique<RecordingMailHandler>(
            RecordingMailHandler::Mode::Record, "case \"$1\" in *slow*) sleep 5; exit 1 ;; esac\n");
        // When the recording handler cannot be set up on this machine, the test is skipped with
        // the handler's reason instead of failing.
        if (!mail_->unavailable().isEmpty())
            ROZPAKUJ_SKIP_FOR_WANT(mail_->unavailable());
    }
    // Destroying the handler here keeps recordings from leaking into the next test. Destroying it
    // also puts back the environment it found, which mailProgramFindsTheUsersSessionBus relies on.
    void cleanup() { mail_.reset(); }

    // Each row pairs a body text with its expected encoding. Non-ASCII letters become their UTF-8
    // bytes (ż is %C5%BC), the query's own delimiters &, ?, #, = and + are escaped, a lone LF is
    // widened to CR LF, and only unreserved characters pass through as they are.
    void mailtoEncoding_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("Polish letters")
            << QStringLiteral("zażółć gęślą jaźń")
            << QStringLiteral("za%C5%BC%C3%B3%C5%82%C4%87%20g%C4%99%C5%9Bl%C4%85%20ja%C5%BA%C5%84");
        QTest::newRow("ampersand") << QStringLiteral("a&b") << QStringLiteral("a%26b");
        QTest::newRow("question mark") << QStringLiteral("a?b") << QStringLiteral("a%3Fb");
        QTest::newRow("hash") << QStringLiteral("a#b") << QStringLiteral("a%23b");
        QTest::newRow("equals, plus, percent")
            << QStringLiteral("=+%") << QStringLiteral("%3D%2B%25");
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << QStringLiteral("a%0D%0Ab");
        QTest::newRow("lone LF becomes CR LF")
            << QStringLiteral("a\nb") << QStringLiteral("a%0D%0Ab");
        QTest::newRow("quotes") << QStringLiteral("\"rozpakuj\"")
                                << QStringLiteral("%22rozpakuj%22");
        QTest::newRow("unreserved stay")
            << QStringLiteral("Az09-._~") << QStringLiteral("Az09-._~");
    }
    // The first link puts the text in the body with the default lower-case keys. The second puts
    // the same text in the subject with capitalised keys and an empty body.
    void mailtoEncoding() {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(MailtoUrl::build(Recipient, QStringLiteral("t"), text, QStringLiteral("[cut]")),
                 QStringLiteral("mailto:wsparcie@rozpakuj.invalid?subject=t&body=") + encoded);
        const QString url = MailtoUrl::build(Recipient, text, QString(), QStringLiteral("[cut]"),
                                             MailtoUrl::KeyStyle::Capitalised);
        // Only the ends of the subject link are checked. An empty body still yields a trailing
        // "&Body=" key.
        QVERIFY2(url.startsWith(QStringLiteral("mailto:wsparcie@rozpakuj.invalid?Subject=")),
                 qPrintable(url));
        QVERIFY(url.endsWith(QStringLiteral("&Body=")));
    }

    // Every row repeats one unit 50000 times, far beyond any limit, so each body must be cut.
    // Encoded, "a" takes 1 character, "ą" and "\n" (as %0D%0A) take 6, and the emoji takes 12
    // (four UTF-8 bytes). A limit of 10 is shorter than the link's head alone.
    void longBodyIsCutWithAMarker_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<qsizetype>("maxLength");
        QTest::newRow("ASCII") << QStringLiteral("a") << qsizetype(1000);
        QTest::newRow("Polish letter") << QStringLiteral("ą") << qsizetype(1001);
        QTest::newRow("outside the BMP") << QStringLiteral("\U0001F600") << qsizetype(1003);
        QTest::newRow("line breaks") << QStringLiteral("\n") << qsizetype(999);
        QTest::newRow("default limit") << QStringLiteral("ż") << MailtoUrl::DefaultMaxLength;
        QTest::newRow("limit below the head") << QStringLiteral("a") << qsizetype(10);
    }
    // Checks that the link stays within the limit, ends in the marker, splits no multi-byte
    // character, and keeps a true prefix of the CR LF-normalised body.
    void longBodyIsCutWithAMarker() {
        QFETCH(QString, unit);
        QFETCH(qsizetype, maxLength);
        const QString marker = QStringLiteral("\r\n[…] skrócono");
        const QString body = unit.repeated(50000);
        const QString url = MailtoUrl::build(Recipient, QStringLiteral("temat"), body, marker,
                                             MailtoUrl::KeyStyle::Lower, maxLength);
        const QString head = QStringLiteral("mailto:wsparcie@rozpakuj.invalid?subject=temat&body=");
        QVERIFY(url.startsWith(head));
        const QString sentBody = decoded(url.mid(head.size()));
        QVERIFY(sentBody.endsWith(marker));
        // A replacement character would mean the cut fell inside a character's UTF-8 bytes.
        QVERIFY(!sentBody.contains(QChar::ReplacementCharacter));
        const QString kept = sentBody.chopped(marker.size());
        QVERIFY(QString(body).replace(u'\n', QStringLiteral("\r\n")).startsWith(kept));
        // The smallest link possible is the head plus the encoded marker with no body. Under a
        // limit lower than that (the row with limit 10), the link may exceed the limit, but only
        // up to this size.
        const qsizetype minimum = head.size() + MailtoUrl::encode(marker).size();
        QVERIFY(url.size() <= std::max(maxLength, minimum));
        // 12 is the widest encoded unit (the emoji), so when there is room for a whole unit the
        // cut must leave fewer than 13 characters unused. For example, with "ą" at 1001 the link
        // ends between 989 and 1001 characters.
        if (maxLength > minimum + 12) // room for at least one more unit was used
            QVERIFY(url.size() > maxLength - 13);
    }

    // The exception log's mail: when the link cannot hold the whole log, whole reports go
    // from the oldest end and the newest (the one being sent) arrives whole.
    void longLogKeepsTheNewestReportWhole_data() {
        // The first part is the log's header line. The next ten are reports of over 500 encoded
        // characters each, so a 1000-character link holds only the newest one after the prefix,
        // head and marker, and 400 cannot hold even that.
        QTest::addColumn<qsizetype>("maxLength");
        QTest::addColumn<int>("reportsKept"); // -1: the newest alone, cut at its end
        QTest::newRow("everything fits") << qsizetype(100000) << 10;
        QTest::newRow("room for three") << qsizetype(2400) << 3;
        QTest::newRow("room for the newest only") << qsizetype(1000) << 1;
        QTest::newRow("not even the newest") << qsizetype(400) << -1;
    }
    // The link is made from a head, then the log header and ten reports oldest first, with the
    // newest last.
    void longLogKeepsTheNewestReportWhole() {
        QFETCH(qsizetype, maxLength);
        QFETCH(int, reportsKept);
        const QString head = QStringLiteral("\r\n\r\n\r\n");
        QStringList parts{QStringLiteral("rozpakuj exception log, format 1\n")};
        for (int i = 1; i <= 10; ++i)
            parts << QStringLiteral("\nreport\nfield n\t%1\n").arg(i) +
                         QString(500, QChar(char16_t(u'a' + i % 26))) + QStringLiteral("\nend\n");
        const QString marker = QStringLiteral("\r\n\r\n[…] skrócono");
        const QString url =
            MailtoUrl::buildKeepingNewest(Recipient, QStringLiteral("t"), head, parts, marker,
                                          MailtoUrl::KeyStyle::Capitalised, maxLength);
        const QString prefix = QStringLiteral("mailto:wsparcie@rozpakuj.invalid?Subject=t&Body=");
        QVERIFY(url.startsWith(prefix));
        QVERIFY(url.size() <= maxLength);
        const QString body = decoded(url.mid(prefix.size()));
        // Turns existing CR LF into LF first, so that widening every LF to CR LF never doubles a
        // CR. Text with either kind of line break then compares equal to what the link carries.
        const auto crlf = [](QString text) {
            return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                .replace(u'\n', QStringLiteral("\r\n"));
        };
        // When everything fits, the whole log arrives after the head, with no marker.
        if (reportsKept == 10) {
            QCOMPARE(body, crlf(head + parts.join(QString())));
        } else if (reportsKept > 0) {
            // The marker first, where the cut is, then as many of the newest reports, whole,
            // as the link can hold: at least `reportsKept`, and one more would not fit.
            qsizetype kept = 0;
            // Counts how many of the newest parts, joined after the head, the marker and one LF,
            // reproduce the body exactly. If no count matches, kept reaches parts.size() and the
            // next check fails.
            while (kept < parts.size() &&
                   body !=
                       crlf(head + marker + u'\n' + parts.mid(parts.size() - kept).join(QString())))
                ++kept;
            QVERIFY(kept >= reportsKept && kept < parts.size());
            // The next older part is the one just before the kept run. Showing that it would
            // overflow the link proves the cut kept as many reports as it could.
            const QString next = parts[parts.size() - kept - 1];
            QVERIFY(url.size() + MailtoUrl::encode(crlf(next)).size() > maxLength);
        } else {
            // The newest report alone is too long: its start follows the marker, and its end is
            // cut off with the marker again.
            QVERIFY(body.startsWith(crlf(head + marker + u'\n' + parts.last().left(100))));
            QVERIFY(body.endsWith(marker));
        }
    }

    // A body of pieces that matter differently: the pieces always kept (0) stay, the others go
    // in their drop order, whole, with one marker for each run left out; the last droppable
    // piece is cut rather than dropped while that is enough.
    void piecesGoInTheirDropOrder_data() {
        // room is the number of encoded characters left for the body after the fixed head.
        QTest::addColumn<qsizetype>("room"); // for the body
        QTest::addColumn<QString>("body");
        // Every piece is 40 ASCII characters, so each takes 40 encoded characters. All five take
        // exactly 200, the first row's room.
        const QString h(40, u'h'), a(40, u'a'), b(40, u'b'), c(40, u'c'), u(40, u'u');
        const QString m = QStringLiteral("[cut]"); // "%5Bcut%5D", 9 characters
        const QString n = QStringLiteral("\r\n");  // "%0D%0A", 6
        QTest::newRow("all fit") << qsizetype(200) << h + a + b + c + u;
        // At 199 the piece with order 1 (b) goes first: 40+40+9+6+40+40 = 175 fits.
        QTest::newRow("the first to go") << qsizetype(199) << h + a + m + n + c + u;
        // At 174, 175 no longer fits, so a (order 2) goes as well. a and b are adjacent, so one
        // marker covers both: 40+15+40+40 = 135.
        QTest::newRow("a run of two, one marker") << qsizetype(174) << h + m + n + c + u;
        // At 134, 135 is one too many, so c (order 3, the last droppable piece) is cut to 24
        // characters with its own marker: 40+15+24+15+40 = 134 exactly.
        QTest::newRow("the last one cut") << qsizetype(134) << h + m + n + c.left(24) + m + n + u;
        // At 100, cutting c no longer helps, so c goes too and one marker covers the whole run a,
        // b, c: 40+15+40 = 95.
        QTest::newRow("the last one too") << qsizetype(100) << h + m + n + u;
        QTest::newRow("not even the kept ones")
            // 81 encoded characters before the marker: the marker and CR LF take 4 more each.
            << qsizetype(90) << (h + m + n + u).left(81 - 4 - 4) + m;
    }
    void piecesGoInTheirDropOrder() {
        QFETCH(qsizetype, room);
        QFETCH(QString, body);
        // Each part is its text and its drop order. Order 0 marks a piece that is never dropped;
        // among the others, the lower order is dropped first.
        const QList<MailtoUrl::Part> parts{{QString(40, u'h'), 0},
                                           {QString(40, u'a'), 2},
                                           {QString(40, u'b'), 1},
                                           {QString(40, u'c'), 3},
                                           {QString(40, u'u'), 0}};
        const QString head = QStringLiteral("mailto:wsparcie@rozpakuj.invalid?subject=t&body=");
        const QString url = MailtoUrl::buildDroppingParts(
            Recipient, QStringLiteral("t"), parts, QStringLiteral("[cut]"),
            MailtoUrl::KeyStyle::Lower, head.size() + room);
        QVERIFY(url.startsWith(head));
        QVERIFY(url.size() <= head.size() + room);
        QCOMPARE(decoded(url.mid(head.size())), body);
    }

    // A body that exactly fills the limit is left whole, with no marker. An empty subject still
    // yields "subject=" with nothing after it.
    void bodyThatFitsIsNotCut() {
        const QString head = QStringLiteral("mailto:wsparcie@rozpakuj.invalid?subject=&body=");
        const QString body(100, u'x');
        const QString url = MailtoUrl::build(Recipient, QString(), body, QStringLiteral("[cut]"),
                                             MailtoUrl::KeyStyle::Lower, head.size() + 100);
        QCOMPARE(url, head + body);
    }

    void composeWindowGetsBothAttachments() {
        QTemporaryDir dir;
        const QString report = dir.filePath(QStringLiteral("bugreport.txt"));
        const QString shot = dir.filePath(QStringLiteral("screenshot.png"));
        // Both files must exist: failedComposeFallsBackToMailto shows that a missing attachment
        // makes the compose route fail.
        for (const QString& f : {report, shot}) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        const MailMessage message{Recipient,
                                  QStringLiteral("raport błędu \"rozpakuj\""),
                                  QStringLiteral("w załączniku & więcej\r\ndruga linia"),
                                  {report, shot}};
        // "mailto:never-used" is the fallback link. The single recorded call checked below is not
        // that link, which shows the compose route succeeded without falling back.
        const auto outcome = MailHandOff().send(message, QStringLiteral("mailto:never-used"));
        QCOMPARE(outcome.result, MailResult::Sent);
        QCOMPARE(outcome.route, MailRoute::Compose);
        const QStringList calls = recordedCalls();
        QCOMPARE(calls.size(), 1);
        // The compose route reaches the handler as one mailto link carrying the subject and body
        // and one attach item for each file.
        const QUrl url(calls.first());
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), Recipient);
        const QList<std::pair<QString, QString>> items =
            QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        QStringList attached;
        QString subject, body;
        // Any other query keys are ignored. Attachments are collected in order, so the comparison
        // below also checks that their order is kept.
        for (const auto& [key, value] : items) {
            if (key == u"attach")
                attached << value;
            else if (key == u"subject")
                subject = value;
            else if (key == u"body")
                body = value;
        }
        // The subject with quotes and Polish letters, and the body with & and CR LF, must come
        // back unchanged after full decoding.
        QCOMPARE(attached, QStringList({report, shot}));
        QCOMPARE(subject, message.subject);
        QCOMPARE(body, message.body);
    }

    // Started as a menu starts it (env -i: no locale variable at all), or under any other
    // locale that does not read UTF-8, the program must still hand the mail program every
    // Polish letter of the subject and the body.
    void polishLettersReachTheMailProgram_data() {
        QTest::addColumn<QByteArrayList>("environment"); // NAME=value, after all are unset
        QTest::newRow("no locale at all") << QByteArrayList{};
        QTest::newRow("LANG=C") << QByteArrayList{"LANG=C"};
        QTest::newRow("LC_ALL=POSIX over a UTF-8 LANG")
            << QByteArrayList{"LANG=C.UTF-8", "LC_ALL=POSIX"};
        QTest::newRow("LC_CTYPE=C over a UTF-8 LANG")
            << QByteArrayList{"LANG=C.UTF-8", "LC_CTYPE=C"};
        QTest::newRow("a locale that is not installed") << QByteArrayList{"LANG=xx_YY.UTF-8"};
        QTest::newRow("UTF-8 already") << QByteArrayList{"LANG=C.UTF-8"};
    }
    void polishLettersReachTheMailProgram() {
        QFETCH(QByteArrayList, environment);
        const char* const names[] = {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"};
        QList<QByteArray> saved;
        // All four variables are saved, then unset, so each row starts from an environment with no
        // locale at all.
        for (const char* name : names) {
            saved << qgetenv(name);
            qunsetenv(name);
        }
        for (const QByteArray& setting : environment) {
            // Each setting is split at its first '=' into a name and a value.
            const qsizetype eq = setting.indexOf('=');
            qputenv(setting.left(eq).constData(), setting.mid(eq + 1));
        }
        const MailMessage message{Recipient,
                                  QStringLiteral("raport błędu \"rozpakuj\""),
                                  QStringLiteral("zażółć gęślą jaźń\r\nŻÓŁW & „cytat”"),
                                  {}};
        const MailResult result = MailHandOff().composeWithAttachments(message);
        // The environment is restored before any check, because a failing QCOMPARE returns from
        // the function and would otherwise leave the locale changed for later tests. An unset
        // variable (null from qgetenv) is unset again rather than set to empty.
        for (qsizetype i = 0; i < saved.size(); ++i) {
            if (saved[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved[i]);
        }
        QCOMPARE(result, MailResult::Sent);
        const QStringList calls = recordedCalls();
        QCOMPARE(calls.size(), 1);
        // The subject and body the handler received must equal the originals, whatever locale was
        // in force.
        QCOMPARE(RecordingMailHandler::parameter(calls.first(), QStringLiteral("subject")),
                 message.subject);
        QCOMPARE(RecordingMailHandler::parameter(calls.first(), QStringLiteral("body")),
                 message.body);
    }

    // The mail program gets the session bus the user had: none where the
    // program keeps the bus library from starting one for itself.
    void mailProgramFindsTheUsersSessionBus_data() {
        QTest::addColumn<QByteArray>("ours");     // DBUS_SESSION_BUS_ADDRESS here; null: unset
        QTest::addColumn<QString>("mailProgram"); // what the mail program has
        QTest::newRow("announced bus") << QByteArray("unix:path=/run/user/1000/bus")
                                       << QStringLiteral("unix:path=/run/user/1000/bus");
        QTest::newRow("none announced, kept from starting")
            << QByteArray("disabled:") << QStringLiteral("unset");
        QTest::newRow("none at all") << QByteArray() << QStringLiteral("unset");
    }
    void mailProgramFindsTheUsersSessionBus() {
        QFETCH(QByteArray, ours);
        QFETCH(QString, mailProgram);
        // The handler of init() goes first: it puts back the environment it found.
        mail_.reset();
        // This script appends "bus " plus the address the mail program sees. ${...-unset} prints
        // "unset" only when the variable is absent, and "---" closes the entry in calls.txt beside
        // the script.
        mail_ = std::make_unique<RecordingMailHandler>(
            RecordingMailHandler::Mode::Record,
            "printf 'bus %s\\n---\\n' \"${DBUS_SESSION_BUS_ADDRESS-unset}\" "
            ">> \"$(dirname \"$0\")/calls.txt\"\n");
        // init() has already skipped on machines without the handler, so from here an unavailable
        // handler counts as a failure.
        QVERIFY(mail_->unavailable().isEmpty());
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (ours.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", ours);
        const MailMessage message{Recipient, QStringLiteral("temat"), QStringLiteral("treść"), {}};
        const MailResult result = MailHandOff().composeWithAttachments(message);
        // Restored before the checks, for the same reason as in polishLettersReachTheMailProgram.
        if (saved.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
        QCOMPARE(result, MailResult::Sent);
        const QStringList calls = recordedCalls();
        // The bus line is the last of the two recorded entries. A "disabled:" address, like no
        // address, must reach the mail program as unset.
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.last(), QStringLiteral("bus ") + mailProgram);
    }

    void failedComposeFallsBackToMailto() {
        // xdg-email refuses a missing attachment (exit 2): route 2 takes over.
        const MailMessage message{Recipient,
                                  QStringLiteral("temat"),
                                  QStringLiteral("treść"),
                                  {QStringLiteral("/nonexistent/bugreport.txt")}};
        // The fallback link has its own body. The recording below must equal exactly this link,
        // with nothing left from the failed compose attempt.
        const QString fallback =
            MailtoUrl::build(Recipient, QStringLiteral("temat"),
                             QStringLiteral("pełny raport: ą & ?"), QStringLiteral("[cut]"));
        const auto outcome = MailHandOff().send(message, fallback);
        QCOMPARE(outcome.result, MailResult::Sent);
        // The outcome names the route that produced the result, here the fallback.
        QCOMPARE(outcome.route, MailRoute::Mailto);
        QCOMPARE(recordedCalls(), QStringList{fallback});
    }

    void bothRoutesFailWithoutADesktop() {
        qunsetenv("DISPLAY"); // xdg-utils give up without a display (exit 3)
        // Without a display xdg-open would try text browsers; make that a failure too.
        qputenv("BROWSER", "false");
        const MailMessage message{Recipient, QStringLiteral("temat"), QStringLiteral("treść"), {}};
        const auto outcome = MailHandOff().send(
            message, MailtoUrl::build(Recipient, QStringLiteral("t"), QString(), {}));
        QCOMPARE(outcome.result, MailResult::Failed);
        // When both routes fail, the route reported is the mailto link, the last one tried, and
        // the handler was never started.
        QCOMPARE(outcome.route, MailRoute::Mailto);
        QVERIFY(recordedCalls().isEmpty());
    }

    void handlerThatStaysCountsAsSentWithoutWaitingForIt_data() {
        QTest::addColumn<bool>("workerThread");
        QTest::newRow("main thread") << false;
        QTest::newRow("worker thread") << true;
    }
    void handlerThatStaysCountsAsSentWithoutWaitingForIt() {
        QFETCH(bool, workerThread);
        // "slow" in the link makes the handler's script sleep 5 s and then exit with 1.
        const QString url = QStringLiteral("mailto:wsparcie@rozpakuj.invalid?subject=slow");
        // The wait ends long before the handler fails; a caller that waited
        // for the launcher's exit code would report a failure.
        const MailHandOff handOff(200);
        MailResult result = MailResult::Failed;
        if (workerThread) {
            std::unique_ptr<QThread> thread(
                QThread::create([&] { result = handOff.openMailto(url); }));
            thread->start();
            QVERIFY(thread->wait());
        } else {
            result = handOff.openMailto(url);
        }
        QCOMPARE(result, MailResult::Sent);
        // The handler still gets the link: the launcher was not stopped.
        QTRY_COMPARE_WITH_TIMEOUT(recordedCalls(), QStringList{url}, 20000);
    }

    void optionLikeInputIsNotPassedAsAnOption() {
        // A recipient that looks like a command-line option makes compose fail. The only links
        // these tests show being opened start with "mailto:", while "--help" and a file: URL are
        // both refused.
        const MailMessage message{QStringLiteral("--utf8"), QStringLiteral("t"), QString(), {}};
        QCOMPARE(MailHandOff().composeWithAttachments(message), MailResult::Failed);
        QCOMPARE(MailHandOff().openMailto(QStringLiteral("--help")), MailResult::Failed);
        QCOMPARE(MailHandOff().openMailto(QStringLiteral("file:///etc/passwd")),
                 MailResult::Failed);
        // Nothing was recorded, so the handler was never started for any of the refused inputs.
        QVERIFY(recordedCalls().isEmpty());
    }
};

// Runs the tests without a GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestMail)
#include "tst_mail.moc"

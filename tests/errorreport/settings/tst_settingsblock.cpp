/*
 * Tests SettingsBlock, which parses KEY=value text against a schema of typed keys and returns a
 * block that gives typed values, or fails with an error message. The first tests use a small local
 * schema to cover comments, trimming, escapes, optional keys, wrong-type lookups that throw
 * ESettingsError, and a range of malformed input. The rest load the crash reporter and exception
 * log blocks compiled into the resources and check the values the program depends on. byKey
 * expands the crash reporter's key list into a name-to-value map, so table rows can refer to
 * settings by name.
 */
#include "core/ProgramIdentity.h"
#include "settings/CrashReporterSettings.h"
#include "settings/ExceptionLogSettings.h"
#include "settings/SettingsBlock.h"

#include <QTest>

using namespace rozpakuj::errorreport;

namespace {

// How a row's expected value is held against the setting.
enum class Match { Is, Contains, NotEmpty };

// The crash reporter's settings under their keys' own names.
QVariantMap byKey(const CrashReporterSettings& s) {
    // ROZPAKUJ_CRASHRPT_KEYS calls the local macro once per key, inserting field s.key under the
    // key's own name. The kind argument is not used. A key left out of the list would fail the
    // contains check in crashReporterBlockIsCompiledIn.
    QVariantMap values;
#define ROZPAKUJ_SETTING_BY_KEY(kind, key)                                                         \
    values.insert(QStringLiteral(#key), QVariant::fromValue(s.key));
    ROZPAKUJ_CRASHRPT_KEYS(ROZPAKUJ_SETTING_BY_KEY)
#undef ROZPAKUJ_SETTING_BY_KEY
    return values;
}

} // namespace

// Registering Match lets it be used as a QTest data column and read with QFETCH.
Q_DECLARE_METATYPE(Match)

class TestSettingsBlock : public QObject {
    Q_OBJECT

    static SettingsSchema schema() {
        // The second member marks whether a key is required. Only Optional may be left out:
        // leaving out Name makes the block invalid (see invalidBlocks).
        return {{QStringLiteral("Flag"), {SettingType::Bool}},
                {QStringLiteral("Number"), {SettingType::Integer}},
                {QStringLiteral("Name"), {SettingType::Text}},
                {QStringLiteral("Optional"), {SettingType::Text, false}}};
    }

private Q_SLOTS:
    void validBlockGivesTypedValues() {
        // The block mixes comment and blank lines, CR LF and LF endings, spaces around key and
        // value, and an unknown key. Spaces are trimmed ("  Number = -42  " gives -42), while
        // quotes and %appname% in a value are kept literally.
        const QByteArray text = "# comment\r\n"
                                "\n"
                                "Flag=true\r\n"
                                "  Number = -42  \n"
                                "Name=raport błędu \"%appname%\"\n"
                                "Unknown=whatever: not checked\n";
        QString error;
        const auto block = SettingsBlock::parse(text, schema(), &error);
        QVERIFY2(block, qPrintable(error));
        QCOMPARE(block->boolean(QStringLiteral("Flag")), true);
        QCOMPARE(block->integer(QStringLiteral("Number")), -42);
        QCOMPARE(block->text(QStringLiteral("Name")), QStringLiteral("raport błędu \"%appname%\""));
        // Keys that are not in the schema are accepted but not stored.
        QVERIFY(!block->contains(QStringLiteral("Unknown")));
        QVERIFY(!block->contains(QStringLiteral("Optional")));
    }

    void textEscapesAndEmptyValues() {
        const QByteArray text = "Flag=false\nNumber=0\nName=a\\r\\nb\\tc\\\\d=e\nOptional=\n";
        const auto block = SettingsBlock::parse(text, schema());
        QVERIFY(block);
        QCOMPARE(block->text(QStringLiteral("Name")), QStringLiteral("a\r\nb\tc\\d=e"));
        QCOMPARE(block->text(QStringLiteral("Optional")), QString());
    }

    void askingForTheWrongTypeThrows() {
        const auto block = SettingsBlock::parse("Flag=true\nNumber=1\nName=x\n", schema());
        QVERIFY(block);
        // Reading an integer from a Bool key throws, and so does reading a key that is absent from
        // the block, instead of returning an empty value.
        QVERIFY_THROWS_EXCEPTION(ESettingsError, (void)block->integer(QStringLiteral("Flag")));
        QVERIFY_THROWS_EXCEPTION(ESettingsError, (void)block->text(QStringLiteral("Optional")));
    }

    void invalidBlocks_data() {
        // Each row breaks exactly one rule. Booleans must be lower-case true or false, integers
        // non-empty digits within range, escapes only the known ones, keys unique, lines must
        // contain '=', and text must be valid UTF-8 (0xC5 alone is an unfinished sequence). Empty
        // input fails because required keys are missing.
        QTest::addColumn<QByteArray>("text");
        const QByteArray rest = "Number=1\nName=x\n";
        QTest::newRow("bool written as 1") << ("Flag=1\n" + rest);
        QTest::newRow("bool in capitals") << ("Flag=TRUE\n" + rest);
        QTest::newRow("integer with letters") << QByteArray("Flag=true\nNumber=12a\nName=x\n");
        QTest::newRow("integer empty") << QByteArray("Flag=true\nNumber=\nName=x\n");
        QTest::newRow("integer too big")
            << QByteArray("Flag=true\nNumber=99999999999999999999\nName=x\n");
        QTest::newRow("unknown escape in text") << QByteArray("Flag=true\nNumber=1\nName=a\\qb\n");
        QTest::newRow("text ends in a backslash") << QByteArray("Flag=true\nNumber=1\nName=a\\\n");
        QTest::newRow("required key missing") << QByteArray("Flag=true\nNumber=1\n");
        QTest::newRow("key given twice") << ("Flag=true\nFlag=true\n" + rest);
        QTest::newRow("line without =") << ("Flag=true\njust words\n" + rest);
        QTest::newRow("broken UTF-8") << QByteArray("Flag=true\nNumber=1\nName=\xc5\n");
        QTest::newRow("empty") << QByteArray();
    }
    void invalidBlocks() {
        QFETCH(QByteArray, text);
        QString error;
        QVERIFY(!SettingsBlock::parse(text, schema(), &error));
        // Every failure must also fill in the error text.
        QVERIFY(!error.isEmpty());
    }

    void missingResourceIsInvalid() {
        // A resource path that does not exist gives no block rather than an empty one.
        QVERIFY(!SettingsBlock::load(QStringLiteral(":/NO_SUCH_BLOCK"), schema()));
    }

    // The compiled-in value of each key the program relies on.
    void crashReporterBlockIsCompiledIn_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Match>("match");
        QTest::addColumn<QVariant>("expected");
        // In the block's order.
        const QList<std::pair<const char*, QVariant>> exactly{
            {"Enabled", true},
            {"CheckFileCrc", true},
            {"CheckFreeze", false},
            {"FocusedBtn", qint64(0)},
            {"SendInBackgr", true},
            {"ScrShotDepth", qint64(8)},
            {"SendBtnTxt", QStringLiteral("wyślij raport")},
            {"SaveBtnVis", false},
            {"PrintBtnVis", false},
            {"ShowBtnTxt", QStringLiteral("pokaż raport błędu")},
            {"ContinueBtnTxt", QStringLiteral("kontynuuj aplikację")},
            {"RestartBtnTxt", QStringLiteral("restartuj aplikację")},
            {"CloseBtnTxt", QStringLiteral("zamknij aplikację")},
            {"OkBtnTxt", QStringLiteral("&OK")},
            {"ExceptMsg", QStringLiteral("Wystąpił błąd podczas pracy aplikacji.")},
            {"PlWaitTitle", QStringLiteral("Informacje")},
            {"PlWaitText", QStringLiteral("Proszę czekać ...")},
            {"F1Classes", QStringLiteral("EDBEditError")},
            {"F1NoBugRep", true},
            {"F1NoScrShot", true},
            {"F1ShowCfg", qint64(3)},
            {"F2Classes", QString()},
            {"GnShowCfg", qint64(0)},
            {"BugRepFile", QStringLiteral("raport_bledu.txt")},
            {"BugRepFileSize", qint64(100000)},
            {"DupExceptDef", qint64(1)},
            {"LimitDisAsm", qint64(5)},
            {"BugRepSendAs", QStringLiteral("bugreport.txt")},
            {"ScrShotSendAs", QStringLiteral("screenshot.png")},
            {"MailBody", QStringLiteral("w załączniku znajduje się raport błędu")},
            {"SendBoxTitle", QStringLiteral("Wysyłanie raportu...")},
            {"PrepAttMsg", QStringLiteral("Przygotowanie załączników...")}};
        for (const auto& [key, value] : exactly)
            QTest::newRow(key) << QString::fromLatin1(key) << Match::Is << value;
        // These three are checked loosely: the message only has to mention sending, and the
        // address only has to contain '@'.
        QTest::newRow("SendFailMsg") << QStringLiteral("SendFailMsg") << Match::Contains
                                     << QVariant(QStringLiteral("wysłać"));
        QTest::newRow("MailAddr") << QStringLiteral("MailAddr") << Match::Contains
                                  << QVariant(QStringLiteral("@"));
        QTest::newRow("MailtoCutMsg")
            << QStringLiteral("MailtoCutMsg") << Match::NotEmpty << QVariant();
    }
    void crashReporterBlockIsCompiledIn() {
        QFETCH(QString, key);
        QFETCH(Match, match);
        QFETCH(QVariant, expected);
        QString error;
        const auto s = CrashReporterSettings::load(&error);
        QVERIFY2(s, qPrintable(error));
        const QVariantMap values = byKey(*s);
        QVERIFY2(values.contains(key), qPrintable(key));
        const QVariant value = values.value(key);
        switch (match) {
        case Match::Is:
            // The type is compared first because QVariant equality treats numbers of different
            // types as equal, so int 8 would pass against qint64 8 without this check.
            QCOMPARE(value.metaType(), expected.metaType());
            QCOMPARE(value, expected);
            break;
        case Match::Contains:
            QVERIFY2(value.toString().contains(expected.toString()), qPrintable(value.toString()));
            break;
        case Match::NotEmpty:
            QVERIFY(!value.toString().isEmpty());
            break;
        }
    }

    // What the block's texts name: the plug-ins and the send assistant.
    void crashReporterBlockNamesPluginsAndAssistant() {
        QString error;
        const auto s = CrashReporterSettings::load(&error);
        QVERIFY2(s, qPrintable(error));
        // The plug-ins are expected in this order.
        QCOMPARE(s->pluginNames(),
                 QStringList({QStringLiteral("modules"), QStringLiteral("processes"),
                              QStringLiteral("hardware")}));
        // The send assistant is looked up through the block's SendAssis setting. It has a title
        // and an ordered list of pages.
        const auto assistant = s->assistant(s->SendAssis);
        QVERIFY(assistant);
        QCOMPARE(assistant->title, QStringLiteral("Asystent wysyłania"));
        QCOMPARE(assistant->pages,
                 QStringList({QStringLiteral("ContactForm"), QStringLiteral("DetailsForm"),
                              QStringLiteral("ScrShotForm")}));
    }

    void crashReporterVariables_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("TitleBar") << "TitleBar"
                                  << "rozpakuj";
        QTest::newRow("BitFaultMsg") << "BitFaultMsg"
                                     << "Plik \"rozpakuj\" wygląda na uszkodzony";
        QTest::newRow("MailSubj") << "MailSubj"
                                  << "raport błędu \"rozpakuj\"";
    }
    void crashReporterVariables() {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const auto s = CrashReporterSettings::load();
        QVERIFY(s);
        const QString raw = byKey(*s).value(key).toString();
        // The raw values hold a program-name placeholder. Only after expandProgramName fills it in
        // with "rozpakuj" do they match the wording below.
        QCOMPARE(rozpakuj::expandProgramName(raw, QStringLiteral("rozpakuj")), expected);
    }

    void exceptionLogBlockIsCompiledIn() {
        QString error;
        const auto s = ExceptionLogSettings::load(&error);
        QVERIFY2(s, qPrintable(error));
        QVERIFY(s->active);
        QVERIFY(s->errorSound);
        QCOMPARE(s->autoCloseSeconds, 0);
        QCOMPARE(s->terminateCheckFromError, 4);
        QCOMPARE(s->reportsKept, 32);
        QVERIFY(s->deleteLogAtVersionChange);
        // The log's file name is derived from the program name passed in.
        QCOMPARE(s->logFileNameFor(QStringLiteral("rozpakuj")), QStringLiteral("rozpakuj.elf"));
        QCOMPARE(s->zipName, QStringLiteral("BugReport.zip"));
        QCOMPARE(s->screenshotName, QStringLiteral("Screenshot.png"));
        QCOMPARE(s->mailBody, QString());
        QCOMPARE(s->mailBodySeparator, QStringLiteral("\r\n\r\n\r\n"));
        QVERIFY(s->sendEntireLog);
        QVERIFY(!s->sendInBackground);
        QCOMPARE(s->autoTerminateErrors, 10);
        QCOMPARE(s->autoTerminateSeconds, 60);
        QVERIFY(s->mailAddress.contains(u'@'));
        // The subject must have no '%' left once the program name is filled in.
        QVERIFY(!s->mailSubjectFor(QStringLiteral("rozpakuj")).contains(u'%'));
    }

    void exceptionLogShownTextsAreWorded_data() {
        QTest::addColumn<int>("number");
        // Each listed text number must have visible wording in the compiled-in block.
        for (int n : {0,  3,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,  26,  28, 29,
                      30, 31, 32, 35, 36, 50, 51, 52, 53, 54, 55, 56, 57, 58, 144, 145, 146})
            QTest::addRow("text %d", n) << n;
    }
    void exceptionLogShownTextsAreWorded() {
        QFETCH(int, number);
        const auto s = ExceptionLogSettings::load();
        QVERIFY(s);
        QVERIFY(!s->text(number).trimmed().isEmpty());
    }

    void exceptionLogTextOutsideTheRangeIsIgnored() {
        QByteArray block;
        {
            // The raw compiled-in block is read so that lines can be appended to it. The inner
            // scope closes the file before the text is changed.
            QFile f(QStringLiteral(":/EXCLOGDATA"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            block = f.readAll();
        }
        // The added lines start with "\n", so they begin on fresh lines even if the resource has
        // no final line break.
        block += "\nText158=not ours\nText17=second OK\n";
        // Text158 is not a key (ignored); Text17 twice makes the block invalid.
        QVERIFY(!SettingsBlock::parse(block, ExceptionLogSettings::schema()));
        // With the duplicate removed, only Text158 is extra. The block now parses, which shows an
        // unknown key is skipped rather than rejected.
        block.replace("\nText17=second OK\n", "\n");
        const auto parsed = SettingsBlock::parse(block, ExceptionLogSettings::schema());
        QVERIFY(parsed);
        // fromBlock takes no text 158 into the texts table.
        QVERIFY(!ExceptionLogSettings::fromBlock(*parsed).texts.contains(158));
    }
};

// Runs the tests without a GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsBlock)
#include "tst_settingsblock.moc"

// Which targets are checked for an existing file before the restore, and how
// a typed path is made fit to be sent.
#include "LocalPath.h"
#include "TypedPath.h"

#include <QtTest>

using namespace rozpakuj;

// Checks rozpakuj::isLocalPath, which decides whether a target is looked for as a file on this
// machine, and readTypedPath. From the field's text, a label and the current folder, readTypedPath
// returns the path to send plus an optional refusal message.
class TestRestorePaths : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows show the rule: a path counts as local when it is empty, starts with an ASCII letter
    // or, outside Windows, with '/'. It must also have no doubled slash or backslash anywhere.
    void localPaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("local");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("drive") << "C:\\bazy\\a.fdb" << true;
        QTest::newRow("lower-case drive") << "c:\\a.fdb" << true;
        QTest::newRow("relative name") << "baza.fdb" << true;
        // A network path starts with a doubled backslash, so it is not local.
        QTest::newRow("network path") << "\\\\serwer\\udzial\\a.fdb" << false;
        QTest::newRow("double backslash inside") << "C:\\bazy\\\\a.fdb" << false;
        QTest::newRow("double slash inside") << "C:/bazy//a.fdb" << false;
        QTest::newRow("double slash at the start") << "//serwer/a.fdb" << false;
        QTest::newRow("POSIX double slash inside") << "/tmp//a.fdb" << false;
        QTest::newRow("digit first") << "1.fdb" << false;
        QTest::newRow("blank first") << " C:\\a.fdb" << false;
        QTest::newRow("punctuation first") << ".\\a.fdb" << false;
        // Only ASCII letters count: Polish letters, lower or upper case, do not open a local path.
        QTest::newRow("non-ASCII letter first") << "żółw.fdb" << false;
        QTest::newRow("accented capital first") << "Ąb.fdb" << false;
        QTest::newRow("backslash first") << "\\a.fdb" << false;
        QTest::newRow("z is a letter") << "z" << true;
        QTest::newRow("Z is a letter") << "Z" << true;
        // '{' comes just after 'z' and '@' just before 'A' in ASCII, so these two rows test both
        // edges of the letter range.
        QTest::newRow("character after z") << "{a" << false;
        QTest::newRow("character before A") << "@a" << false;
#ifdef Q_OS_WIN
        QTest::newRow("POSIX absolute") << "/tmp/a.fdb" << false;
#else
        QTest::newRow("POSIX absolute") << "/tmp/a.fdb" << true;
        QTest::newRow("root alone") << "/" << true;
#endif
    }

    void localPaths() {
        QFETCH(QString, path);
        QFETCH(bool, local);
        // Each row checks one case of isLocalPath.
        QCOMPARE(rozpakuj::isLocalPath(path), local);
    }

    void typedPath_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("refusal"); // the start of the message, "" when none
        // This prefix is also the start of the bidirectional-control message. The body tells the
        // two apart only by "kierunkiem" in the refusal column.
        const QString control = QStringLiteral("Nazwa w polu „Plik bazy danych” zawiera znak ster");
        // The start of the refusal for a file name on a server that begins with '-'.
        const QString dash = QStringLiteral("Ścieżka w polu „Plik bazy danych” wskazuje plik na");
        QTest::newRow("absolute") << "/dane/a.fdb"
                                  << "/dane/a.fdb"
                                  << "";
        // A relative name is joined to the current folder "/praca/bazy" passed by typedPath.
        QTest::newRow("relative") << "a.fdb"
                                  << "/praca/bazy/a.fdb"
                                  << "";
        QTest::newRow("quoted relative") << "\"moja baza.fdb\""
                                         << "/praca/bazy/moja baza.fdb"
                                         << "";
        QTest::newRow("./") << "./a.fdb"
                            << "/praca/bazy/a.fdb"
                            << "";
        // ".." is resolved: "/praca/bazy/../a.fdb" gives "/praca/a.fdb".
        QTest::newRow("../") << "../a.fdb"
                             << "/praca/a.fdb"
                             << "";
        // A leading dash in a local name is not refused; the name comes out as a full path under
        // the current folder.
        QTest::newRow("leading dash") << "-rep.fdb"
                                      << "/praca/bazy/-rep.fdb"
                                      << "";
        // A pasted path brings blanks along.
        QTest::newRow("leading blank") << " a.fdb"
                                       << "/praca/bazy/a.fdb"
                                       << "";
        // Trimming removes the no-break space U+00A0 as well as ordinary blanks.
        QTest::newRow("blanks around an absolute path") << "  /dane/a.fdb \u00a0"
                                                        << "/dane/a.fdb"
                                                        << "";
        QTest::newRow("blanks inside stay") << " /dane/moja baza.fdb "
                                            << "/dane/moja baza.fdb"
                                            << "";
        // The quotes are removed first, then the blanks that were inside them.
        QTest::newRow("quoted blanks") << "\" /dane/a.fdb \""
                                       << "/dane/a.fdb"
                                       << "";
        // "~/" is the home folder, as shells and file dialogs read it.
        const QString home = QDir::homePath();
        // The expected text is built from QDir::homePath, so this row follows whatever home folder
        // the run has.
        QTest::newRow("~/") << "~/a.fdb" << home + "/a.fdb"
                            << "";
        QTest::newRow("~ alone") << "~" << home << "";
        QTest::newRow("~/ after blanks") << "  ~/kopie/a.fdb" << home + "/kopie/a.fdb"
                                         << "";
        QTest::newRow("quoted ~/") << "\"~/a.fdb\"" << home + "/a.fdb"
                                   << "";
        // Only "~" alone or "~/" is expanded; "~ala" stays a relative name under the current
        // folder.
        QTest::newRow("~ of another user stays a name") << "~ala/a.fdb"
                                                        << "/praca/bazy/~ala/a.fdb"
                                                        << "";
        QTest::newRow("~ inside stays") << "/dane/~/a.fdb"
                                        << "/dane/~/a.fdb"
                                        << "";
        // With a slash before the colon the text is not a server form, so it is joined to the
        // current folder like any relative name.
        QTest::newRow("slash before the colon") << "dane/a:b.fdb"
                                                << "/praca/bazy/dane/a:b.fdb"
                                                << "";
        QTest::newRow("colon first") << ":a.fdb"
                                     << "/praca/bazy/:a.fdb"
                                     << "";
        // Server forms are sent unchanged: they are neither joined to the current folder nor
        // resolved, even when relative.
        QTest::newRow("server form") << "serwer:/dane/a.fdb"
                                     << "serwer:/dane/a.fdb"
                                     << "";
        QTest::newRow("server form, relative") << "serwer:a.fdb"
                                               << "serwer:a.fdb"
                                               << "";
        QTest::newRow("server form with a port") << "localhost/3051:/dane/a.fdb"
                                                 << "localhost/3051:/dane/a.fdb"
                                                 << "";
        QTest::newRow("IPv6 server form") << "[::1]:/dane/a.fdb"
                                          << "[::1]:/dane/a.fdb"
                                          << "";
        // The dash refusal applies to bracketed hosts too, with or without a port. The path is
        // still returned unchanged beside the refusal.
        QTest::newRow("IPv6 server form, dash") << "[::1]:-rep.fdb"
                                                << "[::1]:-rep.fdb" << dash;
        QTest::newRow("IPv6 server form with a port, dash") << "[::1]/3050:-rep.fdb"
                                                            << "[::1]/3050:-rep.fdb" << dash;
        QTest::newRow("drive form") << "C:\\bazy\\a.fdb"
                                    << "C:\\bazy\\a.fdb"
                                    << "";
        QTest::newRow("server form, dash") << "serwer:-rep.fdb"
                                           << "serwer:-rep.fdb" << dash;
        // Quotes around a server path's file name are dropped, "serwer:\"-Z\"" becomes
        // "serwer:-Z", and the dash is still refused.
        QTest::newRow("server form, quoted dash") << "serwer:\"-Z\""
                                                  << "serwer:-Z" << dash;
        // Only a dash at the very start of the path on the server is refused.
        QTest::newRow("server form, dash later") << "serwer:/-a.fdb"
                                                 << "serwer:/-a.fdb"
                                                 << "";
        QTest::newRow("empty stays empty") << ""
                                           << ""
                                           << "";
        QTest::newRow("blanks become empty") << "   "
                                             << ""
                                             << "";
        // A control character refuses the name and leaves it as typed. A tab alone is not trimmed
        // away as a blank, and DEL and the C1 U+0085 count as control characters.
        QTest::newRow("newline") << "a\nb.fdb"
                                 << "a\nb.fdb" << control;
        QTest::newRow("tab alone") << "\t"
                                   << "\t" << control;
        QTest::newRow("DEL") << "/dane/a\x7f.fdb"
                             << "/dane/a\x7f.fdb" << control;
        QTest::newRow("C1 control") << QString::fromUtf16(u"/dane/a\u0085.fdb")
                                    << QString::fromUtf16(u"/dane/a\u0085.fdb") << control;
        // Bidirectional controls reorder what is shown: "rlo\u202Ebdf.exe"
        // shows as "rloexe.fdb".
        const QString bidi = QStringLiteral("Nazwa w polu „Plik bazy danych” zawiera znak "
                                            "sterujący kierunkiem pisma");
        // One row for each of the twelve bidirectional controls, named by its code, such as
        // "U+202E". Each is set in the middle of "/dane/rlo…bdf.exe" and refused with the
        // direction message.
        for (char16_t code : {u'\u061C', u'\u200E', u'\u200F', u'\u202A', u'\u202B', u'\u202C',
                              u'\u202D', u'\u202E', u'\u2066', u'\u2067', u'\u2068', u'\u2069'}) {
            const QString name = QStringLiteral("/dane/rlo%1bdf.exe").arg(QChar(code));
            QTest::addRow("U+%04X", unsigned(code)) << name << name << bidi;
        }
        // With a bidirectional control present the surrounding blanks are not trimmed, and the
        // path keeps them.
        QTest::newRow("bidi control beside blanks")
            << QString::fromUtf16(u" a\u202E.fdb ") << QString::fromUtf16(u" a\u202E.fdb ") << bidi;
    }

    void typedPath() {
        QFETCH(QString, typed);
        QFETCH(QString, path);
        QFETCH(QString, refusal);
        // The label is the field name quoted in refusals, and "/praca/bazy" is the current folder
        // used for relative names.
        const TypedPath read =
            readTypedPath(typed, QStringLiteral("Plik bazy danych"), QStringLiteral("/praca/bazy"));
        QCOMPARE(read.path, path);
        // A row expects a refusal exactly when its refusal column is not empty.
        QCOMPARE(read.refusal.has_value(), !refusal.isEmpty());
        if (read.refusal) {
            QVERIFY2(read.refusal->startsWith(refusal), qPrintable(*read.refusal));
            // The name follows, with its control characters made visible:
            // a picture each, or the code of a bidirectional one.
            QVERIFY(read.refusal->contains(QStringLiteral("\r\r")));
            // section(…, 1) takes everything after the first "\r\r": the name as shown to the
            // user.
            const QString shown = read.refusal->section(QStringLiteral("\r\r"), 1);
            QVERIFY(std::none_of(shown.cbegin(), shown.cend(), [](QChar c) {
                return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
            }));
            // For a format character the expected text is its code, "<U+202E>" for U+202E. For a
            // control character it is a single '?', which keeps the length right although the
            // shown character differs.
            QString expected;
            for (QChar c : path) {
                if (c.category() == QChar::Other_Format)
                    expected += QStringLiteral("<U+%1>")
                                    .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                                    .toUpper();
                else
                    expected += c.category() == QChar::Other_Control ? QChar(u'?') : c;
            }
            // For control rows only the length is compared, one shown character per typed one.
            // Bidirectional rows are compared exactly.
            QCOMPARE(shown.size(), expected.size());
            if (refusal.contains(QLatin1String("kierunkiem")))
                QCOMPARE(shown, expected);
        }
    }

    // The program's folder was removed under it: a relative name has no place.
    void noCurrentFolder() {
        const QString label = QStringLiteral("Plik archiwum");
        // An empty current folder leaves a relative name with nowhere to resolve, so it is
        // refused. The refusal ends with "\r\r" and the name.
        const TypedPath relative = readTypedPath(QStringLiteral("a.fbk"), label, QString());
        QVERIFY(relative.refusal);
        QVERIFY2(relative.refusal->startsWith(
                     QStringLiteral("Nie można ustalić bieżącego folderu programu")),
                 qPrintable(*relative.refusal));
        QVERIFY(relative.refusal->endsWith(QStringLiteral("\r\ra.fbk")));
        // Absolute paths and server forms need no current folder and pass unchanged.
        for (const QString& kept :
             {QStringLiteral("/dane/a.fbk"), QStringLiteral("serwer:a.fbk")}) {
            const TypedPath read = readTypedPath(kept, label, QString());
            QVERIFY(!read.refusal);
            QCOMPARE(read.path, kept);
        }
    }
};

// QTEST_APPLESS_MAIN: these checks need no application object.
QTEST_APPLESS_MAIN(TestRestorePaths)
#include "tst_restore_paths.moc"

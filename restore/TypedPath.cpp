#include "TypedPath.h"

#include "ServerHost.h"

#include <QDir>

#include <algorithm>

namespace rozpakuj {
namespace {

bool isControl(QChar c) {
    return c.category() == QChar::Other_Control;
}

// Unicode's bidirectional controls: they reorder what is shown, so a name can
// look like another ("rlo\u202Ebdf.exe" shows as "rloexe.fdb").
bool isBidiControl(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

// Control characters as the pictures of the Unicode block made for showing
// them, so that the user sees where a pasted line break or tab sits.
QString shownWithControls(const QString& path) {
    QString shown;
    shown.reserve(path.size());
    for (QChar c : path) {
        if (c.unicode() < 0x20)
            shown += QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7F)
            shown += QChar(0x2421);
        else if (isControl(c))
            shown += QChar(QChar::ReplacementCharacter);
        else if (isBidiControl(c))
            shown += QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
    return shown;
}

QString controlRefusal(const QString& path, const QString& fieldLabel) {
    return QStringLiteral("Nazwa w polu „%1” zawiera znak sterujący (na przykład znak nowego "
                          "wiersza lub tabulacji), więc nie może zostać użyta. Popraw ją i "
                          "spróbuj ponownie.\r\r%2")
        .arg(fieldLabel, shownWithControls(path));
}

QString bidiRefusal(const QString& path, const QString& fieldLabel) {
    return QStringLiteral("Nazwa w polu „%1” zawiera znak sterujący kierunkiem pisma (widoczny "
                          "niżej jako <U+…>), który zmienia wygląd nazwy, więc nie może zostać "
                          "użyta. Popraw ją i spróbuj ponownie.\r\r%2")
        .arg(fieldLabel, shownWithControls(path));
}

QString dashRefusal(const QString& path, const QString& fieldLabel) {
    return QStringLiteral("Ścieżka w polu „%1” wskazuje plik na serwerze, a jej część po "
                          "dwukropku zaczyna się od znaku „-”: serwer odczytałby ją jako "
                          "przełącznik, a nie nazwę pliku. Podaj ścieżkę bezwzględną (od "
                          "znaku „/”) albo zmień nazwę.\r\r%2")
        .arg(fieldLabel, path);
}

QString noFolderRefusal(const QString& path, const QString& fieldLabel) {
    return QStringLiteral("Nie można ustalić bieżącego folderu programu, więc nie wiadomo, gdzie "
                          "leży plik o względnej ścieżce z pola „%1”. Podaj ścieżkę bezwzględną "
                          "(od znaku „/”).\r\r%2")
        .arg(fieldLabel, path);
}

} // namespace

TypedPath readTypedPath(const QString& fieldText, const QString& fieldLabel,
                        const QString& currentFolder) {
    QString path = fieldText;
    path.remove(u'"');
    if (std::any_of(path.cbegin(), path.cend(), isControl))
        return {.path = path, .refusal = controlRefusal(path, fieldLabel)};
    if (std::any_of(path.cbegin(), path.cend(), isBidiControl))
        return {.path = path, .refusal = bidiRefusal(path, fieldLabel)};
    // A pasted path brings blanks along; no file name of ours begins or ends
    // with one.
    path = path.trimmed();
    // As shells and file dialogs read it.
    if (path == u'~' || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (path.trimmed().isEmpty() || path.startsWith(u'/'))
        return {.path = path, .refusal = std::nullopt};
    if (const std::optional<ServerHost::ServerPath> onServer = ServerHost::split(path)) {
        if (onServer->path.startsWith(u'-'))
            return {.path = path, .refusal = dashRefusal(path, fieldLabel)};
        return {.path = path, .refusal = std::nullopt};
    }
    // A folder that was removed under the running program has no path.
    if (currentFolder.isEmpty())
        return {.path = path, .refusal = noFolderRefusal(path, fieldLabel)};
    return {.path = QDir::cleanPath(currentFolder + u'/' + path), .refusal = std::nullopt};
}

} // namespace rozpakuj

/*
 * Turns a StoreFailure into text for a message box: one line per file tried, with its cause in the
 * user's language, followed by the system's error message when one was recorded.
 */
#include "storage/StoreFailure.h"

#include <QStringList>

#include <cstring>

namespace rozpakuj::errorreport::StoreFailureText {

// Write and Declined share one wording.
QString reason(const WriteFailure& why) {
    QString text;
    switch (why.cause) {
    case WriteFailure::Cause::Folder:
        text = QStringLiteral("nie można utworzyć folderu");
        break;
    case WriteFailure::Cause::Lock:
        text = QStringLiteral("plik jest zajęty przez inny proces");
        break;
    case WriteFailure::Cause::NoRights:
        text = QStringLiteral("brak prawa zapisu w folderze");
        break;
    case WriteFailure::Cause::Open:
        text = QStringLiteral("nie można otworzyć pliku");
        break;
    case WriteFailure::Cause::Read:
        text = QStringLiteral("nie można odczytać pliku");
        break;
    case WriteFailure::Cause::Write:
    case WriteFailure::Cause::Declined:
        text = QStringLiteral("nie można zapisać pliku");
        break;
    case WriteFailure::Cause::Owner:
        text = QStringLiteral("plik należy do innego użytkownika");
        break;
    }
    // An error of 0 means no system error was recorded, so no colon or system text is added.
    if (why.error != 0)
        text += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(why.error));
    return text;
}

// Each place takes two lines: a bullet with the path, then the reason indented below it. Every
// "%places%" is replaced; a message without that placeholder comes back unchanged, and with no
// places the placeholder becomes empty.
QString boxText(QString message, const StoreFailure& failure) {
    QStringList lines;
    for (const auto& place : failure.places)
        lines << QStringLiteral("• %1\n   %2").arg(place.path, reason(place.why));
    return message.replace(QStringLiteral("%places%"), lines.join(u'\n'));
}

} // namespace rozpakuj::errorreport::StoreFailureText

/*
 * Maps each client message number to its fixed text, English for the client-library messages and
 * Polish for the rest; EFIBClientError fills in any %s.
 */
#include "ClientMessage.h"

namespace rozpakuj {

QString clientMessageText(ClientMessage id) {
    // Every enumerator returns here; a value outside the enum falls through to the empty string.
    switch (id) {
    case ClientMessage::LibraryNotFound:
        return QStringLiteral(
            "InterBase library %s not found in the path. Please install InterBase to use this "
            "functionality");
    case ClientMessage::InterBase6Function:
        // "functonality" is the established wording of this message; kept as it is.
        return QStringLiteral(
            "%s is an InterBase6 function. Please upgrade to InterBase6 to use this functonality");
    // The only text without %s, so an argument given with this id does not appear in the message.
    case ClientMessage::UnexpectedOutput:
        return QStringLiteral("Unexpected Output buffer value");
    case ClientMessage::ItemTooLong:
        return QStringLiteral("Żądanie usługi nie może zawierać tej wartości: %s");
    case ClientMessage::RequestTooLong:
        return QStringLiteral("Żądanie usługi jest za długie: %s");
    case ClientMessage::UnknownParameter:
        return QStringLiteral("Nieznany parametr usługi: %s");
    case ClientMessage::SettingsMissing:
        return QStringLiteral("Brak danych logowania do serwera %s");
    case ClientMessage::ArchiveNotOpened:
        return QStringLiteral("Nie można otworzyć pliku archiwum na tym komputerze: %s");
    case ClientMessage::ArchiveReadFailed:
        return QStringLiteral("Błąd odczytu pliku archiwum na tym komputerze: %s");
    case ClientMessage::ArchiveEndedEarly:
        return QStringLiteral("Plik archiwum na tym komputerze skończył się przedwcześnie: %s");
    // Same text as SettingsMissing.
    case ClientMessage::NoLoginForHost:
        return QStringLiteral("Brak danych logowania do serwera %s");
    }
    return {};
}

} // namespace rozpakuj

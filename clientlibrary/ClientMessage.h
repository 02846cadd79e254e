#pragma once

#include <QString>

namespace rozpakuj {

// Numbers of the service client's own messages, carried by EFIBClientError.
enum class ClientMessage {
    LibraryNotFound = 1,
    InterBase6Function = 2,
    UnexpectedOutput = 3,
    ItemTooLong = 4,
    RequestTooLong = 5,
    UnknownParameter = 6,
    SettingsMissing = 7,
    ArchiveNotOpened = 8,
    ArchiveReadFailed = 9,
    ArchiveEndedEarly = 10,
    NoLoginForHost = 11,
};

// The text of a message; a "%s" in it stands for the argument.
[[nodiscard]] QString clientMessageText(ClientMessage id);

} // namespace rozpakuj

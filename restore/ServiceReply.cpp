#include "ServiceReply.h"

#include "EFIBClientError.h"

#include <ibase.h>

#include <cstring>

namespace rozpakuj {

ServiceReply::Line ServiceReply::parse(const char* reply, int size, const CountReader& readCount) {
    constexpr int Header = 3; // item byte and 16-bit length
    if (size < Header + 1 || reply[0] != char(isc_info_svc_line))
        throw EFIBClientError(ClientMessage::UnexpectedOutput);
    const long length = readCount(reply + 1, 2);
    // The end item must lie inside the buffer, after the text.
    if (length < 0 || length > size - Header - 1 || reply[Header + length] != char(isc_info_end))
        throw EFIBClientError(ClientMessage::UnexpectedOutput);
    if (length == 0)
        return {.text = {}, .end = true};
    const char* text = reply + Header;
    const auto* zero = static_cast<const char*>(std::memchr(text, '\0', std::size_t(length)));
    return {.text = QByteArray(text, zero ? zero - text : length), .end = false};
}

} // namespace rozpakuj

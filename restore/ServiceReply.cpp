/*
 * Parses service-query replies in the client library's item layout: an item byte, a two-byte
 * length read by the caller's CountReader, the data, and then the end item. parse and parseText
 * accept exactly one item followed by the end item. parseStreamed walks several items until it
 * reaches the end item. Every bounds check that fails throws EFIBClientError with UnexpectedOutput
 * before any byte outside `size` is read.
 */
#include "ServiceReply.h"

#include "EFIBClientError.h"

#include <ibase.h>

#include <cstring>

namespace rozpakuj {

ServiceReply::Line ServiceReply::parse(const char* reply, int size, const CountReader& readCount) {
    constexpr int Header = 3; // item byte and 16-bit length
    // The smallest reply that is accepted is the 3-byte header plus the end item.
    if (size < Header + 1 || reply[0] != char(isc_info_svc_line))
        throw EFIBClientError(ClientMessage::UnexpectedOutput);
    const long length = readCount(reply + 1, 2);
    // The end item must lie inside the buffer, after the text.
    if (length < 0 || length > size - Header - 1 || reply[Header + length] != char(isc_info_end))
        throw EFIBClientError(ClientMessage::UnexpectedOutput);
    // A line of length zero is how the service marks the end of its output.
    if (length == 0)
        return {.text = {}, .end = true};
    const char* text = reply + Header;
    const auto* zero = static_cast<const char*>(std::memchr(text, '\0', std::size_t(length)));
    // The text stops at the first NUL within the stated length, if there is one.
    return {.text = QByteArray(text, zero ? zero - text : length), .end = false};
}

QByteArray ServiceReply::parseText(const char* reply, int size, char item,
                                   const CountReader& readCount) {
    constexpr int Header = 3; // item byte and 16-bit length
    if (size < Header + 1 || reply[0] != item)
        throw EFIBClientError(ClientMessage::UnexpectedOutput);
    const long length = readCount(reply + 1, 2);
    // The bounds are the same as in parse, but the text is not cut at a NUL, and an empty item is
    // returned as empty text rather than as an end.
    if (length < 0 || length > size - Header - 1 || reply[Header + length] != char(isc_info_end))
        throw EFIBClientError(ClientMessage::UnexpectedOutput);
    return QByteArray(reply + Header, length);
}

ServiceReply::Streamed ServiceReply::parseStreamed(const char* reply, int size,
                                                   const CountReader& readCount) {
    const auto unexpected = [] { return EFIBClientError(ClientMessage::UnexpectedOutput); };
    Streamed result;
    bool lineSeen = false;
    long lineLength = 0;
    int at = 0;
    while (true) {
        // Running out of buffer before the end item throws.
        if (at >= size)
            throw unexpected();
        const char item = reply[at++];
        if (item == char(isc_info_end))
            break;
        switch (item) {
        case char(isc_info_svc_line): {
            // A reply may carry only one line item, and it needs room for its two length bytes.
            if (lineSeen || size - at < 2)
                throw unexpected();
            const long length = readCount(reply + at, 2);
            at += 2;
            // The text must fit in what is left of the buffer. The end item is looked for on the
            // next pass.
            if (length < 0 || length > size - at)
                throw unexpected();
            const char* text = reply + at;
            const auto* zero =
                static_cast<const char*>(std::memchr(text, '\0', std::size_t(length)));
            result.text = QByteArray(text, zero ? zero - text : length);
            at += int(length);
            lineLength = length;
            lineSeen = true;
            break;
        }
        case char(isc_info_svc_stdin):
            if (size - at < 4)
                throw unexpected();
            // The four-byte count is taken as unsigned, and a later stdin item overwrites an
            // earlier one.
            result.inputWanted = quint32(readCount(reply + at, 4));
            at += 4;
            break;
        case char(isc_info_data_not_ready):
        // These marks carry no data, so only the item byte is consumed.
        case char(isc_info_svc_timeout):
            result.notReady = true;
            break;
        default:
            throw unexpected();
        }
    }
    if (!lineSeen)
        throw unexpected();
    // Only a reply that is fully idle is an end. An empty line together with a request for 4096
    // bytes is not an end, because the service still wants input.
    result.end = lineLength == 0 && result.inputWanted == 0 && !result.notReady;
    return result;
}

} // namespace rozpakuj

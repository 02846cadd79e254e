#pragma once

#include <QByteArray>

#include <functional>

namespace rozpakuj {

// One reply to a query for a line of service output.
class ServiceReply {
public:
    // Reads a little-endian count of `length` bytes (the client library's
    // isc_vax_integer).
    using CountReader = std::function<long(const char* bytes, short length)>;

    struct Line {
        QByteArray text;
        bool end = false; // the output has ended; text is empty
    };

    // Throws EFIBClientError "Unexpected Output buffer value" for anything but
    // a line item closed by the end item within the buffer.
    [[nodiscard]] static Line parse(const char* reply, int size, const CountReader& readCount);
};

} // namespace rozpakuj

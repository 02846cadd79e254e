#pragma once

#include <QByteArray>

#include <functional>

namespace rozpakuj {

// One reply to a query for a line of service output.
namespace ServiceReply {

// Reads a little-endian count of `length` bytes (the client library's
// isc_vax_integer).
using CountReader = std::function<long(const char* bytes, short length)>;

struct Line {
    QByteArray text;
    bool end = false; // the output has ended; text is empty
};

// Throws EFIBClientError "Unexpected Output buffer value" for anything but
// a line item closed by the end item within the buffer.
[[nodiscard]] Line parse(const char* reply, int size, const CountReader& readCount);

// A reply to a query that also asks how much of the archive the service
// wants next (the archive streamed as its standard input).
struct Streamed {
    QByteArray text;         // an output line; empty when none came
    quint32 inputWanted = 0; // bytes of the archive the service asks for
    bool notReady = false;   // the service is busy: no line, not the end
    bool end = false;        // the output has ended
};

// Items in any order: a line, the input request (a 4-byte count), "not
// ready" or "timeout" marks; closed by the end item within the buffer.
// Throws EFIBClientError "Unexpected Output buffer value" otherwise.
[[nodiscard]] Streamed parseStreamed(const char* reply, int size, const CountReader& readCount);

// The text of a reply to a query for one text item (`item`, as the server's
// version): that item and the end item within the buffer. Throws
// EFIBClientError "Unexpected Output buffer value" otherwise.
[[nodiscard]] QByteArray parseText(const char* reply, int size, char item,
                                   const CountReader& readCount);

} // namespace ServiceReply

} // namespace rozpakuj

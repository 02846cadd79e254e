/*
 * Carries frames and status vectors over a socket. Integers are little-endian with a fixed byte
 * width, a block is a 4-byte length followed by its bytes, and a frame is a 4-byte payload size
 * followed by the payload. encodeStatus flattens a status vector into type/value pairs with text
 * arguments copied as blocks. DecodedStatus rebuilds a vector whose text entries point into copies
 * it owns.
 */
#include "EngineChildChannel.h"

#include "core/RetryOnInterrupt.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace rozpakuj::EngineChildChannel {
namespace {

// Frames larger than this are a broken channel, not a message.
constexpr quint64 MaxFrame = 16 * 1024 * 1024;
constexpr int StatusEntries = ISC_STATUS_LENGTH;

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written =
            retryOnInterrupt([&] { return ::send(fd, data, size, MSG_NOSIGNAL); });
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = retryOnInterrupt([&] { return ::read(fd, data, size); });
        // A return of 0 means the peer closed before size bytes came, which counts as failure.
        if (got <= 0)
            return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

// These types carry a pointer to text in the next entry; the rest carry a number.
bool isText(ISC_STATUS type) {
    return type == isc_arg_string || type == isc_arg_interpreted || type == isc_arg_sql_state ||
           type == isc_arg_cstring;
}

} // namespace

void appendUInt(QByteArray& out, quint64 value, int bytes) {
    // Least significant byte first: 0x0102 in 4 bytes gives 02 01 00 00.
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

std::optional<quint64> takeUInt(QByteArray& in, int bytes) {
    // Input that is too short is left unchanged.
    if (in.size() < bytes)
        return std::nullopt;
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= quint64(quint8(in[i])) << (8 * i);
    in.remove(0, bytes);
    return value;
}

void appendBlock(QByteArray& out, QByteArrayView block) {
    appendUInt(out, quint64(block.size()), 4);
    out.append(block);
}

std::optional<QByteArray> takeBlock(QByteArray& in) {
    const std::optional<quint64> size = takeUInt(in, 4);
    if (!size || quint64(in.size()) < *size)
        return std::nullopt;
    QByteArray block = in.left(qsizetype(*size));
    in.remove(0, qsizetype(*size));
    return block;
}

bool writeFrame(int fd, std::initializer_list<QByteArrayView> payload) {
    quint64 size = 0;
    for (const QByteArrayView part : payload)
        size += quint64(part.size());
    QByteArray header;
    appendUInt(header, size, 4);
    // The parts are sent one after another under one header instead of being joined, so a large
    // payload is not copied first.
    if (!writeAll(fd, header.constData(), std::size_t(header.size())))
        return false;
    for (const QByteArrayView part : payload) {
        if (!writeAll(fd, part.data(), std::size_t(part.size())))
            return false;
    }
    return true;
}

std::optional<QByteArray> readFrame(int fd) {
    char header[4];
    if (!readAll(fd, header, sizeof header))
        return std::nullopt;
    QByteArray headerBytes(header, sizeof header);
    // Four bytes are always present here, so takeUInt cannot fail.
    const quint64 size = *takeUInt(headerBytes, 4);
    // Checked before the buffer is allocated, so a garbled header cannot request a huge
    // allocation.
    if (size > MaxFrame)
        return std::nullopt;
    QByteArray payload(qsizetype(size), Qt::Uninitialized);
    if (!readAll(fd, payload.data(), std::size_t(size)))
        return std::nullopt;
    return payload;
}

QByteArray encodeStatus(const ISC_STATUS* status) {
    QByteArray out;
    int i = 0;
    while (i < StatusEntries && status[i] != isc_arg_end) {
        const ISC_STATUS type = status[i];
        // cstring uses three entries (type, length, pointer to unterminated text) and is sent as
        // an ordinary string block of exactly that length, so the decoder only meets two-entry
        // forms.
        if (type == isc_arg_cstring) {
            if (i + 2 >= StatusEntries)
                break;
            appendUInt(out, quint64(isc_arg_string), 8);
            const auto* text = reinterpret_cast<const char*>(status[i + 2]);
            appendBlock(out, QByteArray(text, qsizetype(status[i + 1])));
            i += 3;
            continue;
        }
        // An entry whose value would lie past the array ends the walk; the end marker is appended
        // either way.
        if (i + 1 >= StatusEntries)
            break;
        appendUInt(out, quint64(type), 8);
        if (isText(type)) {
            const auto* text = reinterpret_cast<const char*>(status[i + 1]);
            // A null text pointer is sent as an empty block.
            appendBlock(out, text ? QByteArray(text) : QByteArray());
        } else {
            appendUInt(out, quint64(status[i + 1]), 8);
        }
        i += 2;
    }
    appendUInt(out, quint64(isc_arg_end), 8);
    return out;
}

bool DecodedStatus::decode(const QByteArray& encoded) {
    vector_.clear();
    texts_.clear();
    QByteArray in = encoded;
    // Room for the end marker in the caller's array.
    while (int(vector_.size()) < StatusEntries - 1) {
        const std::optional<quint64> type = takeUInt(in, 8);
        if (!type)
            return false;
        if (ISC_STATUS(*type) == isc_arg_end) {
            vector_.push_back(isc_arg_end);
            return true;
        }
        vector_.push_back(ISC_STATUS(*type));
        if (isText(ISC_STATUS(*type))) {
            std::optional<QByteArray> text = takeBlock(in);
            if (!text)
                return false;
            texts_.push_back(*text);
            // A QByteArray's data stays where it is when the array is moved.
            vector_.push_back(reinterpret_cast<ISC_STATUS>(texts_.back().constData()));
        } else {
            const std::optional<quint64> value = takeUInt(in, 8);
            if (!value)
                return false;
            vector_.push_back(ISC_STATUS(*value));
        }
    }
    // Reached when entries fill the array before an end marker arrives; as with the other false
    // returns, vector_ keeps what was decoded so far.
    return false;
}

void DecodedStatus::copyTo(ISC_STATUS* status) const {
    // The caller's array must hold StatusEntries entries; its text pointers stay valid only while
    // this object lives and until the next decode, which clears texts_.
    std::fill(status, status + StatusEntries, ISC_STATUS(0));
    std::copy(vector_.begin(), vector_.end(), status);
}

} // namespace rozpakuj::EngineChildChannel

#pragma once

#include <ibase.h>

#include <QByteArray>
#include <QByteArrayView>

#include <initializer_list>
#include <optional>
#include <vector>

namespace rozpakuj {

// The channel between the service client and its engine child: length-framed
// messages over a stream socket, and the failure status carried across it.
namespace EngineChildChannel {

// The child's end of the channel, as the child finds it.
inline constexpr int ChildDescriptor = 3;

// A call's frame: its byte, then Attach: the name as a block and the attach
// block; Start: the request; Query: the reply size (2 bytes), the send items
// as a block and the items asked for; Detach: nothing. The answer: the status
// as a block, the handle (4 bytes) and a query's reply.
enum class Call : char { Attach = 'A', Start = 'S', Query = 'Q', Detach = 'D' };

// False when the peer has gone. Never raises SIGPIPE. The payload may come in
// parts, written one after the other, so that a large one is never copied
// into a frame of its own.
[[nodiscard]] bool writeFrame(int fd, std::initializer_list<QByteArrayView> payload);
// Nothing at the end of the stream or on a broken frame.
[[nodiscard]] std::optional<QByteArray> readFrame(int fd);

// Appends / reads fixed-size little-endian integers.
void appendUInt(QByteArray& out, quint64 value, int bytes);
[[nodiscard]] std::optional<quint64> takeUInt(QByteArray& in, int bytes);
// A block preceded by its 32-bit length.
void appendBlock(QByteArray& out, QByteArrayView block);
[[nodiscard]] std::optional<QByteArray> takeBlock(QByteArray& in);

// A status vector with its texts inlined, so that it means the same on the
// other side of the channel.
[[nodiscard]] QByteArray encodeStatus(const ISC_STATUS* status);

// A status vector rebuilt from encodeStatus(); its texts live here.
class DecodedStatus {
public:
    // False for bytes that are no encoded status.
    [[nodiscard]] bool decode(const QByteArray& encoded);
    // Copies the vector into `status` (ISC_STATUS_ARRAY); the texts it points
    // at stay valid until the next decode().
    void copyTo(ISC_STATUS* status) const;
    [[nodiscard]] ISC_STATUS failure() const { return vector_.size() > 1 ? vector_[1] : 0; }

private:
    std::vector<ISC_STATUS> vector_;
    std::vector<QByteArray> texts_;
};

} // namespace EngineChildChannel
} // namespace rozpakuj

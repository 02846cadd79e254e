#pragma once

#include <ibase.h>

#include <QByteArray>

#include <optional>

namespace rozpakuj {

// What turns a failure status vector into text: the client library's
// interpretation calls, replaceable by a table in tests.
class StatusTextSource {
public:
    virtual ~StatusTextSource() = default;

    [[nodiscard]] virtual int sqlCode(const ISC_STATUS* status) = 0;
    // The SQL message for `sqlCode`, at most `limit` bytes.
    [[nodiscard]] virtual QByteArray sqlMessage(int sqlCode, int limit) = 0;
    // The next message of the status vector, advancing `cursor`; nothing once
    // the vector is exhausted. `limit` bounds the text buffer.
    [[nodiscard]] virtual std::optional<QByteArray> nextMessage(const ISC_STATUS** cursor,
                                                                int limit) = 0;
};

} // namespace rozpakuj

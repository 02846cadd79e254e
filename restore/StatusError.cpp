#include "StatusError.h"

#include "EFIBInterBaseError.h"

namespace rozpakuj {
namespace {

void appendLine(QString& text, const QByteArray& line) {
    // The client library writes its messages in UTF-8 (file names included).
    text += QString::fromUtf8(line);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    text += QStringLiteral("\r\n");
}

} // namespace

QString StatusError::message(const ISC_STATUS* status, StatusTextSource& source) {
    const int code = source.sqlCode(status);
    QString text;
    appendLine(text, source.sqlMessage(code, SqlMessageLimit));
    const ISC_STATUS* cursor = status;
    while (const std::optional<QByteArray> line = source.nextMessage(&cursor, TextBufferSize))
        appendLine(text, *line);
    return text;
}

__attribute__((noinline)) void StatusError::raise(const ISC_STATUS* status,
                                                  StatusTextSource& source) {
    // The report's place is the failed call that asked for this error.
    const ThrowSite::RaisedForCaller forCaller;
    const int code = source.sqlCode(status);
    throw EFIBInterBaseError(message(status, source), code);
}

} // namespace rozpakuj

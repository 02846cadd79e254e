#include "BackupHeader.h"

namespace rozpakuj::BackupHeader {

std::optional<QString> refusal(const QByteArray& leading, int newestFormat,
                               const QString& shownPath) {
    Q_UNUSED(leading);
    Q_UNUSED(newestFormat);
    Q_UNUSED(shownPath);
    return std::nullopt;
}

int newestFormatRead(const QString& serverVersion) {
    Q_UNUSED(serverVersion);
    return 10;
}

} // namespace rozpakuj::BackupHeader

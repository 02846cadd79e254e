/*
 * Finds the simplified value of the first Attributes line and calls the database online when that
 * value names neither shutdown nor maintenance, ignoring case.
 */
#include "DatabaseHeader.h"

namespace rozpakuj {

std::optional<QString> DatabaseHeader::attributes(const QStringList& lines) {
    for (const QString& line : lines) {
        const QString simplified = line.simplified();
        if (simplified == QLatin1String("Attributes"))
            return QString();
        // Eleven characters is the length of "Attributes ", so the rest of the simplified line is
        // the value.
        if (simplified.startsWith(QLatin1String("Attributes ")))
            return simplified.mid(11);
    }
    return std::nullopt;
}

bool DatabaseHeader::isOnline(const QStringList& lines) {
    const std::optional<QString> value = attributes(lines);
    return value && !value->contains(QLatin1String("shutdown"), Qt::CaseInsensitive) &&
           !value->contains(QLatin1String("maintenance"), Qt::CaseInsensitive);
}

} // namespace rozpakuj

/*
 * Lays registers out four to a line, each as a name and 16 hex digits, or as a padded "not
 * captured".
 */
#include "collect/CpuRegisterText.h"

#include <QStringList>

namespace rozpakuj::errorreport {

QString CpuRegisterText::text(const std::vector<ThrowSite::Register>& registers) {
    if (registers.empty())
        return QStringLiteral("(no processor registers were captured)");
    constexpr std::size_t PerLine = 4;
    QStringList lines;
    QStringList line;
    for (std::size_t i = 0; i < registers.size(); ++i) {
        const ThrowSite::Register& r = registers[i];
        // An unknown value is said to be unknown, never shown as 0; the
        // column keeps its width.
        const QString value = r.captured
                                  ? QStringLiteral("%1").arg(r.value, 16, 16, QLatin1Char('0'))
                                  : QStringLiteral("not captured").leftJustified(16);
        // The width -3 left-justifies the name to three columns, so the "=" signs line up.
        line.append(QStringLiteral("%1 = %2").arg(QString::fromLatin1(r.name), -3).arg(value));
        // A line is flushed when it is full or at the last register: six registers give lines of
        // four and two.
        if (line.size() == PerLine || i + 1 == registers.size()) {
            lines.append(line.join(QStringLiteral("  ")));
            line.clear();
        }
    }
    return lines.join(u'\n');
}

} // namespace rozpakuj::errorreport

#pragma once

#include <QList>
#include <QString>

namespace rozpakuj::errorreport {

struct ReportField {
    QString name;
    QString value;
    friend bool operator==(const ReportField&, const ReportField&) = default;
};

struct ReportSection {
    QString title;
    QString text; // lines joined by "\n"
    friend bool operator==(const ReportSection&, const ReportSection&) = default;
};

// One error report of either facility: named header fields, then titled sections.
struct Report {
    QList<ReportField> fields;
    QList<ReportSection> sections;

    // Value of the first field called `name`, or a null string.
    [[nodiscard]] QString field(const QString& name) const {
        for (const auto& f : fields)
            if (f.name == name)
                return f.value;
        return {};
    }
    [[nodiscard]] const ReportSection* section(const QString& title) const {
        for (const auto& s : sections)
            if (s.title == title)
                return &s;
        return nullptr;
    }
    friend bool operator==(const Report&, const Report&) = default;
};

} // namespace rozpakuj::errorreport

#pragma once

#include "report/Report.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace rozpakuj::errorreport {

// The rules of the report file, on its bytes alone (no file system), so they
// can be tested and fuzzed directly.
//
// A report begins at a line that starts with its "date/time" field; text
// before the first such line is kept as it is. Nothing here assumes the old
// content is valid UTF-8 or was written by us.
namespace ReportFileContent {

struct Options {
    bool append = true;        // keep earlier reports
    bool noDuplicates = true;  // a repeat replaces the older entry and is counted
    qint64 sizeLimit = 100000; // bytes; 0 means no limit
};

// Byte offsets at which stored reports begin, ascending.
[[nodiscard]] QList<qsizetype> reportStarts(QByteArrayView content);

// True when the stored report `stored` (its header) is a repeat of `report`:
// the first two "callstack crc" checksums, "executable", "current module",
// "exception class" and "version" equal.
[[nodiscard]] bool isRepeat(const QList<ReportField>& stored, const Report& report);

// The file's new content after adding `report`. First the latest stored
// repeat of `report` is cut out and `report` gets the field "count"
// (directly after "callstack crc"): the stored count plus one, a stored
// report without "count" counting as 1. Then, when `oldContent` is larger
// than the limit, the oldest whole reports go until what is left is
// smaller than three quarters of the limit; when no report start gives so
// small a rest, nothing goes. The new report always comes last, followed
// by Separator.
[[nodiscard]] QByteArray merge(QByteArrayView oldContent, Report& report, const Options& options);

// What is left of the file's `current` content once the content `sent` (what the file held
// when its copy went out by mail) is taken away: every report of `current` that is not one of
// `sent`, byte for byte, in its order; so reports that another writer added or counted up
// meanwhile stay. Empty when nothing else is left.
[[nodiscard]] QByteArray withoutSent(QByteArrayView current, QByteArrayView sent);

inline constexpr QByteArrayView Separator = "\r\n\r\n";

} // namespace ReportFileContent

} // namespace rozpakuj::errorreport

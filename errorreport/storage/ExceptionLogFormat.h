#pragma once

#include "report/Report.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace rozpakuj::errorreport {

// The exception log file's text, oldest report first:
//
//   rozpakuj exception log, format 1
//
//   report
//   field date/time\t2026-12-13 09:30:01.123
//   field exception message\tfirst line\nsecond line
//   section call stack
//   | #0 ...
//   | #1 ...
//   end
//
// Names and values are escaped (\\, \n, \r, \t and \xHH for other control
// characters), so any text fits on one line and round-trips; every line of a
// section starts with "| ". UTF-8 throughout.
namespace ExceptionLogFormat {

inline constexpr QByteArrayView Header = "rozpakuj exception log, format 1";

// scan() checks escaped text in pieces of about this size, so a long line is never held
// decoded whole when only its validity matters.
inline constexpr qsizetype ScanPieceBytes = 1 << 20;

[[nodiscard]] QByteArray serialize(const QList<Report>& reports);

// One report as serialize() writes it after the header: an empty line, "report" ... "end".
[[nodiscard]] QByteArray serializeReport(const Report& report);

// nullopt for a text that is not exactly this format (foreign or damaged).
// An empty text is an empty log.
[[nodiscard]] std::optional<QList<Report>> parse(QByteArrayView text);

// Where one stored report lies in the text: from its "report" line to the line break after
// its "end", and its "version" field.
struct StoredReport {
    qsizetype begin = 0;
    qsizetype end = 0;
    QString version;
};

// The same check as parse(), one line at a time, without keeping what the reports say: a log
// is rewritten from these byte ranges, so its reports are never held decoded all at once.
// `pieceBytes`: see ScanPieceBytes (tests put many piece edges in short text with small ones).
[[nodiscard]] std::optional<QList<StoredReport>> scan(QByteArrayView text,
                                                      qsizetype pieceBytes = ScanPieceBytes);

// scan() of the reports alone: `reports` is what follows the header line, from an empty line or
// a "report" line on (the end of a log, cut at a report's start); the ranges are within it.
[[nodiscard]] std::optional<QList<StoredReport>> scanReports(QByteArrayView reports,
                                                             qsizetype pieceBytes = ScanPieceBytes);

} // namespace ExceptionLogFormat

} // namespace rozpakuj::errorreport

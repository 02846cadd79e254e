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

[[nodiscard]] QByteArray serialize(const QList<Report>& reports);

// nullopt for a text that is not exactly this format (foreign or damaged).
// An empty text is an empty log.
[[nodiscard]] std::optional<QList<Report>> parse(QByteArrayView text);

} // namespace ExceptionLogFormat

} // namespace rozpakuj::errorreport

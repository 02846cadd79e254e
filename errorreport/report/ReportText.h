#pragma once

#include "report/Report.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace rozpakuj::errorreport {

// The plain-text form of a report:
//
//   date/time       : 2026-12-13, 09:30:01:123
//   exception class : EOSError
//
//   call stack:
//   ...
//
// Header names are padded with blanks to the longest name. A value spanning
// several lines continues on lines indented to the value's column. A section
// line that begins with "date/time" is written with one leading blank, so only
// a report's own first line begins with it. Lines end in CR LF.
namespace ReportText {

[[nodiscard]] QString render(const Report& report);

// render() in pieces: the header, then each section with the empty line before it, in the
// report's order; joined they are render()'s text.
[[nodiscard]] QStringList renderPieces(const Report& report);

// The header fields at the start of `text`, up to its first empty line.
// Tolerant of foreign text: lines that are no field are skipped.
[[nodiscard]] QList<ReportField> parseHeader(QStringView text);

} // namespace ReportText

} // namespace rozpakuj::errorreport

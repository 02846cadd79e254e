#pragma once

#include "report/Report.h"

#include <QByteArray>

#include <optional>

namespace rozpakuj::errorreport {

// A report as bytes that can cross a pipe whole (the report of an exception
// whose dialog was open when a fatal signal came, handed to the crash helper).
namespace ReportBytes {

[[nodiscard]] QByteArray of(const Report& report);
// nullopt for bytes that are not a whole report of this format.
[[nodiscard]] std::optional<Report> read(const QByteArray& bytes);

} // namespace ReportBytes

} // namespace rozpakuj::errorreport

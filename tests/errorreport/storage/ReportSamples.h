/*
 * Builds sample Report values for the storage tests. An Identity holds the values behind a
 * report's identity fields, and report() copies them into eight header fields in a fixed order,
 * adds one section, and takes the exception message and the section text as arguments.
 */
#pragma once

#include "report/Report.h"

#include <QString>

namespace rozpakuj::errorreport::samples {

// Every member has a default, so a caller can override a single one with a designated initializer
// such as {.version = ...}.
struct Identity {
    QString placeCrc = QStringLiteral("$0A1B2C3D");
    QString stackCrc = QStringLiteral("$11223344");
    QString allCrc = QStringLiteral("$55667788");
    QString executable = QStringLiteral("/opt/rozpakuj/rozpakuj");
    QString module = QStringLiteral("/opt/rozpakuj/rozpakuj");
    QString exceptionClass = QStringLiteral("EOSError");
    QString version = QStringLiteral("1.0.0.0");
};

// A report with the header fields in their usual order and one section.
inline Report report(const Identity& id = {}, const QString& message = QStringLiteral("błąd"),
                     const QString& sectionText = QStringLiteral("#0 main")) {
    Report r;
    r.fields = {{QStringLiteral("date/time"), QStringLiteral("2026-12-13, 09:30:01:123")},
                {QStringLiteral("computer name"), QStringLiteral("stacja")},
                {QStringLiteral("executable"), id.executable},
                {QStringLiteral("current module"), id.module},
                {QStringLiteral("version"), id.version},
                {QStringLiteral("callstack crc"), id.placeCrc + QStringLiteral(", ") + id.stackCrc +
                                                      QStringLiteral(", ") + id.allCrc},
                {QStringLiteral("exception class"), id.exceptionClass},
                {QStringLiteral("exception message"), message}};
    r.sections = {{QStringLiteral("main thread"), sectionText}};
    return r;
}

} // namespace rozpakuj::errorreport::samples

#pragma once

#include <QByteArray>
#include <QStringList>

namespace rozpakuj {

// Start requests sent to the service manager.
namespace ServiceRequest {

inline constexpr int MaxItemLength = 65535;
inline constexpr int MaxLength = 65535;

struct Restore {
    QStringList backupFiles;
    QStringList databaseNames;
    unsigned options = 0;
    bool verbose = false;
    int pageSize = 0;
    int pageBuffers = 0;
};

// Paths travel as the bytes of the system's file-name encoding; lines empty
// after trimming are skipped, others are sent untrimmed. Throws
// EFIBClientError for a path or a request longer than its length field.
[[nodiscard]] QByteArray restore(const Restore& settings);
// Header statistics of one database (its "Attributes" line tells whether
// it is online).
[[nodiscard]] QByteArray headerStatistics(const QString& database);
// The lines of a path list that travel: those not empty after trimming.
[[nodiscard]] QStringList sentLines(const QStringList& lines);

} // namespace ServiceRequest

} // namespace rozpakuj

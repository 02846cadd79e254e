#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace rozpakuj::errorreport {

// How long a writer waits for another one's lock on a stored file.
inline constexpr int StoredFileLockWaitMs = 5000;

// Runs `task` while holding the lock file "<path>.lock". False, and `task` not run, when the
// lock cannot be had in time.
bool underFileLock(const QString& path, const std::function<bool()>& task);

// Rewrites the file at `path` under its lock, making its folder when missing:
// `transform` gets the current
// content (empty when there is no file) and gives the new one, which goes
// through a new file renamed over the old one, so a crash or a full disk
// midway leaves the old content intact. False when the lock, the read or the
// write fails, or when `transform` gives nullopt (the file is then left as
// it is).
bool rewriteLocked(const QString& path,
                   const std::function<std::optional<QByteArray>(const QByteArray&)>& transform);

} // namespace rozpakuj::errorreport

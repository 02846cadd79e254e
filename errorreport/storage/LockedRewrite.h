#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace rozpakuj::errorreport {

// How long a writer waits for another one's lock on a stored file.
inline constexpr int StoredFileLockWaitMs = 5000;

// Files set aside ("<name>.damaged-<time>") kept beside a stored file; older ones go.
inline constexpr int SetAsideFilesKept = 3;

// Runs `task` while holding the lock file "<path>.lock". False, and `task` not run, when the
// lock cannot be had in time.
bool underFileLock(const QString& path, const std::function<bool()>& task);

// The content of the stored file at `path`, read without following a link. Empty when there
// is no file, and when anything but a plain file with this one name stands there (a link, a
// folder, a file with other names): that is never ours to read, and the next rewrite sets it
// aside. nullopt when a plain file is there but cannot be read.
[[nodiscard]] std::optional<QByteArray> readStoredFile(const QString& path);

// True when rewriteLocked() may succeed at `path` as far as can be told beforehand: no file
// there yet (or something to set aside) in a folder we can write, or a plain file we may
// change and keep with its owner.
[[nodiscard]] bool mayRewrite(const QString& path);

// What a rewrite makes of the current content.
struct Rewrite {
    QByteArray content;
    bool setOldAside = false;     // the old content is not ours: keep it as "<name>.damaged-<time>"
    bool removeWhenEmpty = false; // an empty `content` removes the file instead
};

// Rewrites the stored file at `path` under its lock, making its folder when missing.
//
// The file is opened without following a link and checked on the opened handle, so nothing
// can be swapped in between: a link, a folder or any other non-plain file in its place (or a
// file with other names) is set aside like a damaged file and `transform` gets no content.
// `transform` gets the current content (empty when there is none) and gives the new one,
// which goes through a new file renamed over the old one (so a crash or a full disk midway
// leaves the old content intact), with the old file's owner and mode. Temporary files that a
// killed writer left behind are removed first; of the files set aside the newest
// SetAsideFilesKept stay. The heap holds the old content once and the new content once.
//
// False when the lock, the read or the write fails, when the old owner cannot be kept, or when
// `transform` gives nullopt (the file is then left as it is).
bool rewriteLocked(const QString& path,
                   const std::function<std::optional<Rewrite>(QByteArrayView current)>& transform);

} // namespace rozpakuj::errorreport

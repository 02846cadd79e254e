#pragma once

#include "core/FileDescriptor.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace rozpakuj::errorreport {

// How long a writer waits for another one's lock on a stored file, unless told otherwise.
inline constexpr int StoredFileLockWaitMs = 5000;

// Files set aside ("<name>.damaged-<time>") kept beside a stored file; older ones go.
inline constexpr int SetAsideFilesKept = 3;

// Why a rewrite failed: where it stopped, and the system's error number there (0: none given).
struct WriteFailure {
    enum class Cause {
        Folder,   // the file's folder could not be made
        Lock,     // another writer kept the lock
        NoRights, // no file can be made in the folder (not even the lock)
        Open,     // the file there could not be opened for a change
        Read,     // nor read
        Write,    // the new content could not be written or put in its place
        Owner,    // another user's file could not stay theirs
        Declined, // the transform gave nothing to write
    };
    Cause cause = Cause::Write;
    int error = 0;
};

// Runs `task` while holding the lock file "<path>.lock". False, and `task` not run, when the
// lock cannot be had within `lockWaitMs` (`whyNot`, when given, then says why).
bool underFileLock(const QString& path, const std::function<bool()>& task,
                   WriteFailure* whyNot = nullptr, int lockWaitMs = StoredFileLockWaitMs);

// The content of the stored file at `path`, read without following a link. Empty when there
// is no file, and when anything but a plain file with this one name stands there (a link, a
// folder, a file with other names): that is never ours to read, and the next rewrite sets it
// aside. nullopt when a plain file is there but cannot be read.
[[nodiscard]] std::optional<QByteArray> readStoredFile(const QString& path);

struct Rewrite;

// A stored file opened for reading parts of it, on the same terms as readStoredFile(): never
// through a link, only a plain file with this one name. For a file too large to be held whole.
class StoredFileReader {
public:
    // nullopt when there is nothing of ours to read at `path` (no file, or not a plain one) or
    // it cannot be opened.
    [[nodiscard]] static std::optional<StoredFileReader> open(const QString& path);
    StoredFileReader(StoredFileReader&& other) noexcept = default;
    StoredFileReader& operator=(StoredFileReader&&) = delete;
    ~StoredFileReader() = default;
    Q_DISABLE_COPY(StoredFileReader)

    [[nodiscard]] qint64 size() const { return size_; }
    // `length` bytes from `offset` (fewer at the end); nullopt when reading fails.
    [[nodiscard]] std::optional<QByteArray> read(qint64 offset, qint64 length) const;

private:
    friend bool rewriteLockedInParts(
        const QString& path,
        const std::function<std::optional<Rewrite>(const StoredFileReader* current)>& transform,
        WriteFailure* whyNot, int lockWaitMs);
    StoredFileReader(FileDescriptor fd, qint64 size) : fd_(std::move(fd)), size_(size) {}
    FileDescriptor fd_;
    qint64 size_;
};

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
// leaves the old content intact), with the old file's owner and mode (a new file: 0600, whatever
// the umask). Temporary files that a
// killed writer left behind are removed first; of the files set aside the newest
// SetAsideFilesKept stay. The heap holds the old content once and the new content once.
//
// False when the lock, the read or the write fails, when the old owner cannot be kept, or when
// `transform` gives nullopt (the file is then left as it is); `whyNot`, when given, then says why.
// The lock is waited for `lockWaitMs`.
bool rewriteLocked(const QString& path,
                   const std::function<std::optional<Rewrite>(QByteArrayView current)>& transform,
                   WriteFailure* whyNot = nullptr, int lockWaitMs = StoredFileLockWaitMs);

// rewriteLocked() for a file too large to be held whole: `transform` reads what it needs of the
// current content through `current` (null when there is none, or nothing of ours to read), so
// the heap holds that part and the new content.
bool rewriteLockedInParts(
    const QString& path,
    const std::function<std::optional<Rewrite>(const StoredFileReader* current)>& transform,
    WriteFailure* whyNot = nullptr, int lockWaitMs = StoredFileLockWaitMs);

} // namespace rozpakuj::errorreport

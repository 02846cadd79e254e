#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace rozpakuj {

// How far a process has read a file it opened by itself: the offset of its
// descriptor for that file, read from outside (/proc/<pid>/fdinfo), so that
// nothing of the file is read or copied for it. The engine restoring an
// archive by path reads it once from start to end.
class OpenFilePosition {
public:
    // `file` is matched by device and inode, whatever name the process used.
    // `procRoot` is where the process table is mounted (a test may pass a fixture).
    OpenFilePosition(qint64 pid, const QString& file,
                     const QString& procRoot = QStringLiteral("/proc"));

    // The offset, or nothing while the process holds no descriptor for the file.
    [[nodiscard]] std::optional<qint64> position();
    // The file's size when this object was made (0 when it could not be read).
    [[nodiscard]] qint64 size() const { return size_; }

private:
    [[nodiscard]] bool isTheFile(const QString& descriptor) const;
    [[nodiscard]] std::optional<qint64> offsetOf(const QString& descriptor) const;

    QString processFolder_;
    quint64 device_ = 0;
    quint64 inode_ = 0;
    qint64 size_ = 0;
    bool known_ = false;
    QString descriptor_; // the last descriptor found for the file
};

} // namespace rozpakuj

#pragma once

#include "core/Exception.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace rozpakuj::errorreport {

class EZipError : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(EZipError, Exception)
public:
    using Exception::Exception;
};

// Writes a new zip archive (deflated, no password). The archive is complete
// after close() or when the writer goes; throws EZipError on failure.
class ZipWriter {
public:
    explicit ZipWriter(const QString& zipPath);
    ~ZipWriter();
    Q_DISABLE_COPY_MOVE(ZipWriter)

    void addFile(const QString& nameInArchive, const QByteArray& data);
    // Adds the file at `path` under `nameInArchive`.
    void addFileFromDisk(const QString& nameInArchive, const QString& path);
    void close();

private:
    struct Closer {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Closer> zip_;
    QString path_;
};

} // namespace rozpakuj::errorreport

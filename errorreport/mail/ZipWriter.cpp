/*
 * Builds a zip archive with minizip: the constructor creates the file, addFile() adds deflated
 * entries whose names are marked as UTF-8, and close() finishes the archive, with each failure
 * thrown as EZipError. After close() the handle is gone, so a later addFile() throws while another
 * close() does nothing; a writer that was never closed is closed by the handle's deleter on
 * destruction.
 */
#include "mail/ZipWriter.h"

#include <QDateTime>
#include <QFile>

#include <minizip/zip.h>

namespace rozpakuj::errorreport {

namespace {

// General-purpose flag bit 11: the entry's name is UTF-8.
constexpr uLong Utf8NameFlag = 1u << 11;

} // namespace

void ZipWriter::Closer::operator()(void* handle) const {
    // Runs when the held handle is destroyed without close(); its result is ignored because a
    // destructor cannot report it.
    zipClose(static_cast<zipFile>(handle), nullptr);
}

ZipWriter::ZipWriter(const QString& zipPath) : path_(zipPath) {
    // APPEND_STATUS_CREATE starts a new archive at the path rather than appending to an existing
    // one.
    zip_.reset(zipOpen64(QFile::encodeName(zipPath).constData(), APPEND_STATUS_CREATE));
    if (!zip_)
        throw EZipError(QStringLiteral("cannot create %1").arg(zipPath));
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::addFile(const QString& nameInArchive, const QByteArray& data) {
    if (!zip_)
        throw EZipError(QStringLiteral("%1 is already closed").arg(path_));
    const auto zf = static_cast<zipFile>(zip_.get());
    zip_fileinfo info{};
    const QDateTime now = QDateTime::currentDateTime();
    // The zip time fields take the month counted from 0 and the full year, hence month() - 1.
    info.tmz_date = {
        static_cast<uInt>(now.time().second()),    static_cast<uInt>(now.time().minute()),
        static_cast<uInt>(now.time().hour()),      static_cast<uInt>(now.date().day()),
        static_cast<uInt>(now.date().month() - 1), static_cast<uInt>(now.date().year())};
    const QByteArray name = nameInArchive.toUtf8();
    // Negative window bits ask for raw deflate data, the form zip entries store; zip64 is
    // requested only when the data reaches 0xffffffff bytes.
    int rc = zipOpenNewFileInZip4_64(zf, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                     DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, Utf8NameFlag,
                                     data.size() >= 0xffffffffLL ? 1 : 0);
    if (rc == ZIP_OK && !data.isEmpty())
        rc = zipWriteInFileInZip(zf, data.constData(), static_cast<unsigned>(data.size()));
    // The entry is closed even after a failed open or write, and both results decide whether to
    // throw.
    const int closeRc = zipCloseFileInZip(zf);
    if (rc != ZIP_OK || closeRc != ZIP_OK)
        throw EZipError(QStringLiteral("cannot add %1 to %2").arg(nameInArchive, path_));
}

void ZipWriter::addFileFromDisk(const QString& nameInArchive, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EZipError(QStringLiteral("cannot read %1").arg(path));
    addFile(nameInArchive, file.readAll());
}

void ZipWriter::close() {
    if (!zip_)
        return;
    // The handle is released first, so neither the deleter nor a second close() closes it again,
    // even when this close fails.
    const int rc = zipClose(static_cast<zipFile>(zip_.release()), nullptr);
    if (rc != ZIP_OK)
        throw EZipError(QStringLiteral("cannot finish %1").arg(path_));
}

} // namespace rozpakuj::errorreport

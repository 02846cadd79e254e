/*
 * Opens a local file as a restore's input and checks, through its own descriptor, that it is a
 * regular file. It then tells the packing from the first MagicSize bytes. A packed file gets an
 * unpacker, GzipStream for gzip and PackedArchive otherwise, which feeds a ReadAhead of two
 * unpacked blocks. leadingBytes() reads the first LeadingSize unpacked bytes once. For a plain
 * file it uses pread, which leaves the descriptor at offset 0 so read() returns them again from
 * the file. For a packed file it takes them from the read-ahead and keeps them in leading_, and
 * readPacked() serves them before anything else. position_ counts packed bytes consumed, up to
 * size_.
 */
#include "ArchiveStream.h"

#include "BackupHeader.h"
#include "EFIBClientError.h"
#include "ERestoreRefused.h"
#include "GzipStream.h"
#include "PackedArchive.h"
#include "ReadAhead.h"
#include "RestoreTexts.h"
#include "core/RetryOnInterrupt.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rozpakuj {
namespace {

// Each of the read-ahead's two blocks of unpacked bytes.
constexpr int UnpackedBlock = 1024 * 1024;

[[noreturn]] void refuseOpening(const QString& path, const QString& reason) {
    throw ERestoreRefused(RestoreTexts::archiveNotOpened(RestoreTexts::archiveNamed(path, reason)));
}

// A directory gets the EISDIR reason text; any other kind that is not a regular file gets the
// generic text.
[[noreturn]] void refuseKind(const QString& path, const struct stat& info) {
    refuseOpening(path, S_ISDIR(info.st_mode) ? RestoreTexts::fileErrorReason(EISDIR)
                                              : RestoreTexts::notRegularFile());
}

// Up to `maximum` bytes from `offset` on, fewer only at the end of the file;
// the descriptor's own position stays. -1 with errno on a failure.
qint64 readAt(int fd, char* into, qint64 maximum, qint64 offset) {
    // pread may return fewer bytes than asked, so it repeats from where the last one stopped.
    qint64 total = 0;
    while (total < maximum) {
        const ssize_t count = retryOnInterrupt([&] {
            return ::pread(fd, into + total, std::size_t(maximum - total), off_t(offset + total));
        });
        if (count < 0)
            return -1;
        // End of file: a 10-byte file read with a maximum of 4096 returns 10.
        if (count == 0)
            break;
        total += count;
    }
    return total;
}

} // namespace

ArchiveStream::ArchiveStream(const QString& path) : path_(path) {
    // An empty encoded name is refused before open() is tried.
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty())
        refuseOpening(path, RestoreTexts::noArchiveName());
    // Not blocking, so that a pipe or device put in the archive's place cannot
    // hold the open; it is refused below.
    file_.reset(::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file_.isOpen())
        refuseOpening(path, RestoreTexts::fileErrorReason(errno));
    // fstat on the opened descriptor, not on the path, so the checks apply to the very file that
    // will be read.
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0)
        refuseOpening(path, RestoreTexts::fileErrorReason(errno));
    if (!S_ISREG(info.st_mode))
        refuseKind(path, info);
    ::fcntl(file_.get(), F_SETFL, ::fcntl(file_.get(), F_GETFL) & ~O_NONBLOCK);
    // The size at opening; readPlain() compares against it to notice a file that shrank.
    size_ = qint64(info.st_size);
    // Read once from start to end: the kernel may read ahead generously.
    ::posix_fadvise(file_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // A file shorter than MagicSize is truncated to what was read, so of() sees only real bytes;
    // an empty file comes out Plain.
    QByteArray first(ArchivePacking::MagicSize, Qt::Uninitialized);
    const qint64 got = readAt(file_.get(), first.data(), first.size(), 0);
    if (got < 0)
        throw ERestoreRefused(RestoreTexts::archiveNotRead(
            RestoreTexts::archiveNamed(path, RestoreTexts::fileErrorReason(errno))));
    first.truncate(int(got));
    packing_ = ArchivePacking::of(first);
    // Only packed files get readAhead_; read() and leadingBytes() choose their path by whether it
    // exists.
    if (packing_ != ArchivePacking::Packing::Plain)
        openPacked(first);
}

void ArchiveStream::openPacked(const QByteArray& first) {
    // The packing's name for the refusal texts.
    const QString format = ArchivePacking::name(packing_);
    // A zip that starts with its end record holds nothing; libarchive does not
    // take it for a zip at all.
    if (first.startsWith(QByteArrayLiteral("PK\x05\x06")))
        throw ERestoreRefused(RestoreTexts::packedHoldsNoFile(path_, format));
    // Any EUnpackFailed while listing or opening becomes a refusal naming the archive as damaged
    // in this format.
    try {
        if (ArchivePacking::holdsFiles(packing_)) {
            // Listed on a pass of its own: the archive must be the only file.
            QStringList names;
            // The listing reader lives only inside this block; the reader that supplies the data
            // is a second one made below.
            PackedArchive listing(file_.get(), size_, packing_);
            while (const std::optional<QString> name = listing.nextFile())
                names.append(*name);
            // Exactly one file must be listed: none and several are refused, and for several the
            // names are listed in the text.
            if (names.isEmpty())
                throw ERestoreRefused(RestoreTexts::packedHoldsNoFile(path_, format));
            if (names.size() > 1)
                throw ERestoreRefused(RestoreTexts::packedHoldsSeveral(path_, format, names));
        }
        if (packing_ == ArchivePacking::Packing::Gzip) {
            gzip_ = std::make_unique<GzipStream>(file_.get(), size_);
        } else {
            packed_ = std::make_unique<PackedArchive>(file_.get(), size_, packing_);
            // Positions the reader at its first entry, which a single-stream format also needs
            // before reading.
            if (!packed_->nextFile())
                throw ERestoreRefused(RestoreTexts::packedHoldsNoFile(path_, format));
        }
    } catch (const EUnpackFailed& failure) {
        throw ERestoreRefused(RestoreTexts::packedDamaged(path_, format, failure.message()));
    }
    // The lambdas hold raw pointers into gzip_ or packed_; the header declares those before
    // readAhead_, so the read-ahead is destroyed first.
    ReadAhead::Source source;
    if (GzipStream* const gzip = gzip_.get()) {
        source.fill = [gzip](char* into, int maximum) { return gzip->read(into, maximum); };
        source.position = [gzip] { return gzip->offset(); };
    } else {
        PackedArchive* const packed = packed_.get();
        source.fill = [packed](char* into, int maximum) { return packed->read(into, maximum); };
        source.position = [packed] { return packed->offset(); };
    }
    readAhead_ = std::make_unique<ReadAhead>(std::move(source), UnpackedBlock);
}

ArchiveStream::~ArchiveStream() = default;

const QByteArray& ArchiveStream::leadingBytes() {
    // Cached: later calls return the same bytes without reading again.
    if (leadingRead_)
        return leading_;
    leading_.resize(BackupHeader::LeadingSize);
    qint64 got = 0;
    if (!readAhead_) {
        // Plain: looked at in place, so read() needs no copy of them.
        got = readAt(file_.get(), leading_.data(), leading_.size(), 0);
        if (got < 0)
            throw ERestoreRefused(RestoreTexts::archiveNotRead(
                RestoreTexts::archiveNamed(path_, RestoreTexts::fileErrorReason(errno))));
    } else {
        try {
            // take() may return fewer bytes than asked, so it is called until LeadingSize bytes
            // are gathered or it returns 0.
            while (got < leading_.size()) {
                const int count =
                    readAhead_->take(leading_.data() + got, int(leading_.size() - got));
                if (count == 0)
                    break;
                got += count;
            }
        } catch (const EUnpackFailed& failure) {
            throw ERestoreRefused(RestoreTexts::packedDamaged(path_, ArchivePacking::name(packing_),
                                                              failure.message()));
        }
    }
    // An archive that unpacks to 1000 bytes leaves leading_ with 1000 bytes.
    leading_.truncate(int(got));
    leadingRead_ = true;
    return leading_;
}

int ArchiveStream::read(char* into, int maximum) {
    return readAhead_ ? readPacked(into, maximum) : readPlain(into, maximum);
}

int ArchiveStream::readPlain(char* into, int maximum) {
    const ssize_t count =
        retryOnInterrupt([&] { return ::read(file_.get(), into, std::size_t(maximum)); });
    if (count < 0)
        throw EFIBClientError(
            ClientMessage::ArchiveReadFailed,
            RestoreTexts::archiveNamed(path_, RestoreTexts::fileErrorReason(errno)));
    // Zero bytes for a request of zero is not taken as the end.
    if (count == 0 && maximum > 0) {
        atEnd_ = true;
        // A file of 5000 bytes at opening that has shrunk to 3000 ends at position 3000 and throws
        // ArchiveEndedEarly.
        if (position_ < size_)
            throw EFIBClientError(ClientMessage::ArchiveEndedEarly,
                                  RestoreTexts::archiveNamed(
                                      path_, RestoreTexts::archiveShorterThan(position_, size_)));
    }
    position_ += count;
    return int(count);
}

int ArchiveStream::readPacked(char* into, int maximum) {
    // If leadingBytes() was never called, leading_ is empty and reading goes straight to the
    // read-ahead.
    if (leadingServed_ < leading_.size()) {
        // With a maximum of 65536 and 4096 leading bytes unserved, all 4096 are returned now and
        // the next call goes to take().
        const int count = std::min(maximum, int(leading_.size()) - leadingServed_);
        std::memcpy(into, leading_.constData() + leadingServed_, std::size_t(count));
        leadingServed_ += count;
        return count;
    }
    int count = 0;
    try {
        count = readAhead_->take(into, maximum);
    } catch (const EUnpackFailed& failure) {
        throw EFIBClientError(ClientMessage::ArchiveReadFailed,
                              RestoreTexts::archiveNamed(
                                  path_, RestoreTexts::packedDataDamaged(
                                             ArchivePacking::name(packing_), failure.message())));
    }
    // Capped so that position() never exceeds size().
    position_ = std::min(readAhead_->position(), size_);
    if (count == 0 && maximum > 0) {
        // Whatever a container holds after its file is not the archive's.
        atEnd_ = true;
        // The end counts as the whole file read, even if bytes are left after a container's file.
        position_ = size_;
    }
    return count;
}

} // namespace rozpakuj

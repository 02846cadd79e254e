/*
 * Checks for, and removes, a database file on a server through the client library, opening a fresh
 * attachment for each try. Attachment wraps one attach and detaches in its destructor unless the
 * handle was zeroed by a failed attach or a successful drop. presence() tells apart attachable,
 * missing and unknown. drop() retries while the server still holds the file, refuses a file whose
 * server-side name differs from the expected path, and passes back why it failed.
 */
#include "ServerDatabase.h"

#include "ClientLibrary.h"
#include "RestoreLog.h"
#include "RestoreTexts.h"
#include "StatusError.h"
#include "core/TerminationSignals.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <iterator>
#include <thread>

namespace rozpakuj {
namespace {

// How often a file the server still holds is asked for again.
constexpr std::chrono::milliseconds RetryEvery{50};

// Held by a restore the server is still ending: the partial database is in
// single-user maintenance, or attached and locked.
bool isStillHeld(const ISC_STATUS* status) {
    // These are the codes for a file in shutdown, locked or in use; any one of them in the status
    // vector makes drop() try again.
    static constexpr qint64 Held[] = {isc_shutdown,     isc_shutinprog, isc_lock_conflict,
                                      isc_lock_timeout, isc_obj_in_use, isc_deadlock};
    const QList<qint64> codes = StatusError::codes(status);
    return std::any_of(codes.cbegin(), codes.cend(), [](qint64 code) {
        return std::find(std::begin(Held), std::end(Held), code) != std::end(Held);
    });
}

class Attachment {
public:
    Attachment(const ClientLibrary& library, const QByteArray& connection,
               const QByteArray& parameterBlock, ISC_STATUS* status)
        : library_(library) {
        // A zero return means attached; the status array keeps any failure, which presence() and
        // drop() read after construction.
        attached_ = library_.attachDatabase(status, connection, &handle_, parameterBlock) == 0;
        // The client's first use installs signal handlers of its own.
        reclaimTerminationSignals();
        if (!attached_)
            handle_ = 0;
    }
    ~Attachment() {
        if (handle_ == 0)
            return;
        ISC_STATUS_ARRAY status = {};
        (void)library_.detachDatabase(status, &handle_);
    }
    Q_DISABLE_COPY_MOVE(Attachment)

    [[nodiscard]] bool attached() const { return attached_; }
    [[nodiscard]] isc_db_handle* handle() { return &handle_; }
    // True when the file went; the handle goes either way on success.
    bool drop(ISC_STATUS* status) {
        if (library_.dropDatabase(status, &handle_) != 0)
            return false;
        handle_ = 0;
        return true;
    }

private:
    const ClientLibrary& library_;
    isc_db_handle handle_ = 0;
    bool attached_ = false;
};

} // namespace

ServerDatabase::ServerDatabase(ClientLibrary& library, const QString& server, QString path,
                               QByteArray parameterBlock)
    : library_(library), path_(std::move(path)),
      connection_((server + QLatin1Char(':') + path_).toUtf8()),
      parameterBlock_(std::move(parameterBlock)) {}

std::optional<QString> ServerDatabase::attachedFile(isc_db_handle* handle) const {
    // Asks only for the database id item, whose first string is the file name as the server opened
    // it.
    static const QByteArray items(1, char(isc_info_db_id));
    char reply[1024] = {};
    ISC_STATUS_ARRAY status = {};
    if (library_.databaseInfo(status, handle, items, reply, short(sizeof reply)) != 0 ||
        reply[0] != char(isc_info_db_id))
        return std::nullopt;
    // The item's length, a count of strings, then each as a length and bytes:
    // the first is the database file's name.
    const int length = int(library_.vaxInteger(reply + 1, 2));
    const int nameLength = length >= 3 ? static_cast<unsigned char>(reply[4]) : 0;
    // The name starts at reply[5], after the tag, two length bytes, the string count and its own
    // length byte. E.g. a 10-byte name needs an item length of at least 12 and at least 15 bytes
    // of buffer.
    if (length < 3 || 3 + 2 + nameLength > int(sizeof reply) || nameLength + 2 > length)
        return std::nullopt;
    return QString::fromUtf8(reply + 5, nameLength);
}

ServerDatabase::Presence ServerDatabase::presence() const {
    ISC_STATUS_ARRAY status = {};
    const Attachment attachment(library_, connection_, parameterBlock_, status);
    if (attachment.attached())
        return Presence::Present;
    return StatusError::isFileMissing(status) ? Presence::Absent : Presence::Unknown;
}

ServerDatabase::Removal ServerDatabase::drop(std::chrono::milliseconds patience,
                                             QString* why) const {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        ISC_STATUS_ARRAY status = {};
        {
            Attachment attachment(library_, connection_, parameterBlock_, status);
            if (attachment.attached()) {
                const std::optional<QString> file = attachedFile(attachment.handle());
                // A missing name, or any name other than the cleaned path (such as a link resolved
                // by the server), refuses the drop, so only the named file can be removed.
                if (file != QDir::cleanPath(path_)) {
                    const QString reason =
                        RestoreTexts::nameLeadsElsewhere(file.value_or(QString()));
                    qCWarning(restoreLog).noquote() << "not dropped:" << reason;
                    if (why)
                        *why = reason;
                    return Removal::Failed;
                }
                if (attachment.drop(status))
                    return Removal::Dropped;
            }
            // A missing file means nothing is left to remove, which is reported apart from a drop.
            if (!attachment.attached() && StatusError::isFileMissing(status))
                return Removal::NothingThere;
        }
        // Any other failure ends at once. A held file is retried every RetryEvery until `patience`
        // has elapsed, so a patience of zero tries exactly once.
        if (!isStillHeld(status) || std::chrono::milliseconds(waited.elapsed()) >= patience) {
            const QString reason = StatusError::message(status, library_).trimmed();
            qCWarning(restoreLog).noquote() << "not dropped:" << reason;
            if (why)
                *why = reason;
            return Removal::Failed;
        }
        std::this_thread::sleep_for(RetryEvery);
    }
}

} // namespace rozpakuj

#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Every text of the restore command the user reads, in one place.
namespace rozpakuj::RestoreTexts {

// Box titles and the fields' labels.
[[nodiscard]] QString unavailableTitle();
[[nodiscard]] QString informationTitle();
[[nodiscard]] QString archiveLabel();
[[nodiscard]] QString targetLabel();

// The outcome of a press.
[[nodiscard]] QString restoreDone();
[[nodiscard]] QString restoreFailed();

// Stopping a restore: the close request's questions (answered Yes: stop, or
// leave the window), the outcome, and what a stop could not remove.
[[nodiscard]] QString stopQuestion();
[[nodiscard]] QString cannotStopQuestion();
[[nodiscard]] QString restoreStopped();
[[nodiscard]] QString stoppedLeftoverOnServer(const QString& target, const QString& reason);
[[nodiscard]] QString stoppedLeftoverHere(const QString& target, const QString& reason);
[[nodiscard]] QString ownedByAnotherUser();
// The server found another file under the target's name (`file`, its own
// name for it; empty when it gave none): a link.
[[nodiscard]] QString nameLeadsElsewhere(const QString& file);

// A server that took the connection and gave no answer in `seconds`.
[[nodiscard]] QString hostNotAnswering(const QString& host, int seconds);

// Refusals before anything is sent.
[[nodiscard]] QString targetExists(const QString& name);
[[nodiscard]] QString targetIsLink(const QString& name);
[[nodiscard]] QString emptyFields(bool archiveEmpty, bool targetEmpty);

// What a failed restore may leave behind.
[[nodiscard]] QString leftoverOnServer(const QString& target);
[[nodiscard]] QString leftoverHere(const QString& target);
// A server's leftover dropped through the server, or one it would not drop.
[[nodiscard]] QString leftoverDropped(const QString& target);
[[nodiscard]] QString leftoverForServerAdministrator(const QString& target, const QString& reason);

// A server login the settings lack; `missing` names the settings.
[[nodiscard]] QString noLoginForHost(const QString& host, const QStringList& missing);
[[nodiscard]] QString settingsMissing(const QString& host, const QString& file,
                                      const QStringList& missing);

// Why a streamed restore failed; `server` is the server's own message.
[[nodiscard]] QString archiveEndedOrDamaged(const QString& archive, const QString& server);
[[nodiscard]] QString archiveCutByServer(const QString& archive, qint64 sent, qint64 size,
                                         const QString& server);

// The archive file on this machine: "„path” (reason)".
[[nodiscard]] QString archiveNamed(const QString& path, const QString& reason);
// The reason for an errno of opening or reading a file.
[[nodiscard]] QString fileErrorReason(int error);
[[nodiscard]] QString noArchiveName();
[[nodiscard]] QString notRegularFile();
[[nodiscard]] QString archiveShorterThan(qint64 read, qint64 size);

// The archive as it arrives: opened, unpacked and told by its first bytes.
// `named` is archiveNamed(); `format` a packing's name ("gzip", "7z").
[[nodiscard]] QString archiveNotOpened(const QString& named);
[[nodiscard]] QString archiveNotRead(const QString& named);
[[nodiscard]] QString packedDamaged(const QString& path, const QString& format,
                                    const QString& reason);
[[nodiscard]] QString packedDataDamaged(const QString& format, const QString& reason);
[[nodiscard]] QString packedEndsEarly();
[[nodiscard]] QString packedHoldsNoFile(const QString& path, const QString& format);
[[nodiscard]] QString packedHoldsSeveral(const QString& path, const QString& format,
                                         const QStringList& names);
[[nodiscard]] QString archiveEmpty(const QString& path);
[[nodiscard]] QString notAnArchive(const QString& path);
[[nodiscard]] QString databaseNotArchive(const QString& path);
[[nodiscard]] QString packedInside(const QString& path, const QString& format);
// `format` the archive's backup format, `newestFormat` the newest the engine
// reads.
[[nodiscard]] QString archiveTooNew(const QString& path, int format, int newestFormat);
[[nodiscard]] QString volumeOfSeveral(const QString& path, int volume, int volumes);

// Where the archive may come from: an archive typed as "host:/path" of a host
// that is neither this machine nor `server`, the server the database goes to
// (empty: this machine's engine).
[[nodiscard]] QString archiveOnAnotherHost(const QString& archive, const QString& server);

} // namespace rozpakuj::RestoreTexts

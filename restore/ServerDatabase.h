#pragma once

#include <QByteArray>
#include <QString>

#include <ibase.h>

#include <chrono>
#include <optional>

namespace rozpakuj {

class ClientLibrary;

// One database file on a server, reached by attaching to exactly that file
// (the server's own name for it, "host:/path"), never by a name the server
// could resolve elsewhere: what a stopped restore needs to learn whether the
// file was there before it and to remove the file it began.
class ServerDatabase {
public:
    // `server`: the host as the client names it ("host", "host/port");
    // `parameterBlock`: AttachBlock::buildForDatabase.
    ServerDatabase(ClientLibrary& library, const QString& server, QString path,
                   QByteArray parameterBlock);

    enum class Presence {
        Absent,  // the server found no such file
        Present, // attached
        Unknown, // any other answer: treated as present, never removed
    };
    [[nodiscard]] Presence presence() const;

    enum class Removal {
        Dropped,      // attached and dropped through the server
        NothingThere, // no such file (the server never created it)
        Failed,       // refused, or still held when the time was up
    };
    // Attaches and drops the file, trying again while the server still holds
    // it (a restore it is ending) until `patience` has passed. `why` gets the
    // server's last refusal. A name that leads the server to another file (a
    // link put there meanwhile, or any link on the way) is never dropped: the
    // server's login could drop any database it serves.
    [[nodiscard]] Removal drop(std::chrono::milliseconds patience, QString* why = nullptr) const;

private:
    // The file the server says it attached to, as it expanded the name.
    [[nodiscard]] std::optional<QString> attachedFile(isc_db_handle* handle) const;

    ClientLibrary& library_;
    QString path_;
    QByteArray connection_;
    QByteArray parameterBlock_;
};

} // namespace rozpakuj

#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace rozpakuj {

class ClientLibrary;

// One database file on a server, reached by attaching to exactly that file
// (the server's own name for it, "host:/path"), never by a name the server
// could resolve elsewhere: what a stopped restore needs to learn whether the
// file was there before it and to remove the file it began.
class ServerDatabase {
public:
    // `parameterBlock`: AttachBlock::buildForDatabase.
    ServerDatabase(ClientLibrary& library, QByteArray connection, QByteArray parameterBlock);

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
    // server's last refusal.
    [[nodiscard]] Removal drop(std::chrono::milliseconds patience, QString* why = nullptr) const;

private:
    ClientLibrary& library_;
    QByteArray connection_;
    QByteArray parameterBlock_;
};

} // namespace rozpakuj

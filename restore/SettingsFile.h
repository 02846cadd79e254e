#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

namespace rozpakuj {

// Reads a settings file only when it can be trusted: it names the server every
// archive goes to and holds that server's login, so whoever may change it
// chooses where the user's archives go.
//
// Trusted means: a regular file, not a link, owned by root or by `user`, with
// no group or other write bit (group read is fine: the installed file is
// root:rozpakuj 0640); and every folder from "/" down to it (links resolved)
// owned by root or `user`, written by no one else unless sticky (there only
// the owner of a name may replace it). Each step is opened without following
// a link and checked on the opened descriptor, so nothing swapped in between
// a check and the read is taken.
namespace SettingsFile {

enum class Outcome {
    Read,       // trusted and read: `content`
    Absent,     // nothing of that name: the next candidate, or no settings
    Unreadable, // there, but this user may not read it: `refusal`
    Untrusted,  // there, but another user could have written it: `refusal`
};

struct Reading {
    Outcome outcome = Outcome::Absent;
    QByteArray content;
    // The user's text: names the file and why it is not used.
    QString refusal;
};

[[nodiscard]] Reading read(const QString& path, uid_t user = ::geteuid());

} // namespace SettingsFile
} // namespace rozpakuj

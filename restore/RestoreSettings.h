#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace rozpakuj {

// What the restore settings file says: where the service manager is, and the
// login for it. The file holds "name=value" lines; blank lines and lines
// starting with "#" are ignored. ISC_USER and ISC_PASSWORD in the environment
// take precedence over the login lines.
struct RestoreSettings {
    // Beside the executable: a build tree.
    static constexpr const char* FileName = "rozpakuj-restore.conf";
    // The setting naming the server; empty or absent means the embedded engine.
    static constexpr const char* ServerSetting = "server";

    // The file read; when none could be, the installed file's path.
    QString file;
    // Read, and trusted (SettingsFile).
    bool readable = false;
    // Set when the settings file is there but not to be used: another user
    // could have written it, or this user may not read it. Nothing is
    // restored then, on any engine: the text names the file and why.
    std::optional<QString> refusal;
    // Host of the service manager; empty: this machine's embedded engine.
    QString server;
    // The login lines (user_name, password) for the restore service.
    QStringList params;

    // The login of ISC_USER and ISC_PASSWORD alone, as Params lines: what a
    // server other than `server` gets (the file's password goes only there).
    [[nodiscard]] static QStringList environmentLogin();

    // FileName beside the executable, then the installed settings file.
    [[nodiscard]] static QStringList searchPath();

    // The first of `candidates` that exists is the settings file. Never throws:
    // a file that cannot be read or trusted leaves `refusal`; with no file at
    // all the route is the embedded engine, which needs no login.
    [[nodiscard]] static RestoreSettings read(const QStringList& candidates = searchPath());
};

} // namespace rozpakuj

/*
 * Sets up a throwaway XDG desktop environment in a temporary folder whose mailto handler is a
 * shell script that appends each link it gets to calls.txt, then points the process environment at
 * it. The constructor saves the variables before anything else, so the destructor can put them
 * back even when setup stopped early. calls() reads that log back, and parameter() picks one query
 * value out of a recorded link.
 */
#include "RecordingMailHandler.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

namespace rozpakuj::test {

namespace {
// Variables through which xdg-utils could find a real desktop or mail program.
constexpr const char* Variables[] = {"DISPLAY",
                                     "WAYLAND_DISPLAY",
                                     "XDG_DATA_HOME",
                                     "XDG_CONFIG_HOME",
                                     "XDG_DATA_DIRS",
                                     "XDG_CURRENT_DESKTOP",
                                     "XDG_SESSION_DESKTOP",
                                     "DESKTOP_SESSION",
                                     "KDE_FULL_SESSION",
                                     "GNOME_DESKTOP_SESSION_ID",
                                     "MAILER",
                                     "BROWSER"};

// Succeeds only if the file opens and every byte is written, so a short write counts as a failure.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}
} // namespace

RecordingMailHandler::RecordingMailHandler(Mode mode, const QByteArray& afterRecording) {
    for (const char* name : Variables)
        saved_.append({name, qgetenv(name)});
    // Both tools are needed, and a missing one leaves the environment untouched.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        unavailable_ = QStringLiteral("xdg-utils (xdg-email, xdg-open) are not installed");
        return;
    }
    const QString data = dir_.filePath(QStringLiteral("data"));
    const QString config = dir_.filePath(QStringLiteral("config"));
    QDir().mkpath(data + QStringLiteral("/applications"));
    QDir().mkpath(config);
    const QString script = dir_.filePath(QStringLiteral("record.sh"));
    QByteArray body = "#!/bin/sh\n";
    // The script exits with status 1 before logging, so a link such as mailto:a@b?attach=/x is
    // refused and never shows up in calls().
    if (mode == Mode::RefuseAttachments)
        body += "case \"$1\" in *attach=*) exit 1;; esac\n";
    // Each link is followed by a "\n---\n" separator. calls.txt lives next to the script, in dir_.
    body += "printf '%s\\n---\\n' \"$1\" >> \"$(dirname \"$0\")/calls.txt\"\n";
    // These lines run after the log line, so a link the handler later fails on is still recorded.
    body += afterRecording;
    bool ok = writeFile(script, body);
    ok =
        ok && QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // In Fail mode the script exists, but no desktop entry or mimeapps association names it, so
    // nothing handles mailto.
    if (mode != Mode::Fail) {
        ok = ok && writeFile(data + QStringLiteral("/applications/record.desktop"),
                             "[Desktop Entry]\nType=Application\nName=Record\nExec=" +
                                 script.toUtf8() + " %u\nMimeType=x-scheme-handler/mailto;\n");
        ok = ok && writeFile(config + QStringLiteral("/mimeapps.list"),
                             "[Default Applications]\nx-scheme-handler/mailto=record.desktop\n");
    }
    if (!ok) {
        unavailable_ = QStringLiteral("cannot set up the temporary desktop environment");
        return;
    }
    // Variables are cleared only after setup succeeds, so a real session's settings cannot steer
    // xdg-utils elsewhere.
    for (const char* name : Variables)
        qunsetenv(name);
    // xdg-utils give up without a display; any value lets them use the handler.
    qputenv("DISPLAY", ":rozpakuj-test");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    // The data directories are limited to the temporary folder, so system-wide handlers are not
    // found.
    qputenv("XDG_DATA_DIRS", data.toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
}

RecordingMailHandler::~RecordingMailHandler() {
    for (const auto& [name, value] : saved_) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

QStringList RecordingMailHandler::calls() const {
    QFile file(dir_.filePath(QStringLiteral("calls.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The trailing separator leaves an empty last piece: "a\n---\nb\n---\n" gives a, b and "", and
    // the empty string is then dropped. A missing log gives an empty list.
    QStringList calls = QString::fromUtf8(file.readAll()).split(QStringLiteral("\n---\n"));
    calls.removeAll(QString());
    return calls;
}

QString RecordingMailHandler::parameter(const QString& link, const QString& key) {
    const qsizetype query = link.indexOf(u'?');
    if (query < 0)
        return {};
    for (const QString& pair : link.mid(query + 1).split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        // Keys are matched case-insensitively and the first match wins. Pairs with no "=" or an
        // empty key are skipped. For example, "mailto:x?Subject=Hi%20there" with the key "subject"
        // gives "Hi there".
        if (eq > 0 && pair.left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return QUrl::fromPercentEncoding(pair.mid(eq + 1).toLatin1());
    }
    return {};
}

} // namespace rozpakuj::test

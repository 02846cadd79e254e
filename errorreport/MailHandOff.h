#pragma once

#include <QString>
#include <QStringList>

namespace rozpakuj::errorreport {

enum class MailResult {
    Sent,      // handed over to the mail program, which may still discard it
    Delivered, // the route confirmed that the mail left (no route of the desktop can)
    Abandoned, // the user closed the compose window (never reported by xdg-email, see below)
    Failed,    // the route could not be used
};

struct MailMessage {
    QString recipient;
    QString subject;
    QString body;
    QStringList attachments; // paths of files to attach
};

// Hands a report mail to the user's mail program. Both routes start their
// program through QProcess with an argument vector, never through a shell.
//
// Route 1, the compose window with attachments: `xdg-email --attach F ...
// --subject S --body B recipient`. Exit code 0 is Sent; xdg-email cannot tell
// whether the user then sent or discarded the mail, so Abandoned never comes
// from it; any other outcome (2: an attachment is missing, 3: no desktop or
// no tool, 4: the handler failed) is Failed.
//
// Route 2, the registered "mailto" handler: `xdg-open <mailto link>`.
//
// A launcher that keeps running (it waits for a mail program that stays in the
// foreground) counts as Sent after `waitMs`; it is left running and cleaned up
// by the main thread's event loop when it ends.
class MailHandOff {
public:
    static constexpr int DefaultWaitMs = 15000;

    explicit MailHandOff(int waitMs = DefaultWaitMs);

    [[nodiscard]] MailResult composeWithAttachments(const MailMessage& message) const;
    [[nodiscard]] MailResult openMailto(const QString& mailtoUrl) const;

    struct Outcome {
        MailResult result = MailResult::Failed;
        int route = 0; // 1 or 2 for the route that gave the result; 0 when none ran
    };
    // Route 1, then route 2 with `fallbackUrl` when route 1 failed. Abandoned
    // from route 1 ends the send without route 2.
    [[nodiscard]] Outcome send(const MailMessage& message, const QString& fallbackUrl) const;

private:
    [[nodiscard]] MailResult run(const QString& program, const QStringList& arguments) const;

    int waitMs_;
};

} // namespace rozpakuj::errorreport

#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

// The ways a report mail can leave, in the order they are tried.
enum class MailRoute {
    None,    // no route ran
    Compose, // the mail program's compose window, with attachments
    Mailto,  // the registered "mailto" handler, text only
};

// The routes as functions, so a caller or a test can put others in their place.
struct MailRoutes {
    std::function<MailResult(const MailMessage&)> compose;
    std::function<MailResult(const QString& mailtoUrl)> openMailto;
};

struct MailOutcome {
    MailResult result = MailResult::Failed;
    MailRoute route = MailRoute::None; // the route that gave the result
};

// The route order of every report mail: the compose window with `message`
// (when there is one), then, when that failed, the link `mailtoUrl` (when
// not empty). Abandoned from the compose window ends the send.
[[nodiscard]] MailOutcome sendInRouteOrder(const MailRoutes& routes,
                                           const std::optional<MailMessage>& message,
                                           const QString& mailtoUrl);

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
//
// The launchers are shell scripts that read their arguments (UTF-8, as Qt writes them) in the
// locale of their environment; under C or POSIX, as a program started from a menu without
// LANG has it, xdg-email cuts the subject and the body at the first Polish letter. A launcher
// whose environment gives no UTF-8 character type (or names a locale that is not installed)
// runs with LC_ALL=Utf8Locale.
class MailHandOff {
public:
    static constexpr int DefaultWaitMs = 15000;
    // Present on every Debian system, whatever locales were generated.
    static constexpr const char* Utf8Locale = "C.UTF-8";

    // `environment`, with a UTF-8 character type when it gives none (or a missing locale).
    [[nodiscard]] static QProcessEnvironment launcherEnvironment(QProcessEnvironment environment);

    explicit MailHandOff(int waitMs = DefaultWaitMs);

    [[nodiscard]] MailResult composeWithAttachments(const MailMessage& message) const;
    [[nodiscard]] MailResult openMailto(const QString& mailtoUrl) const;

    // These two routes, for sendInRouteOrder(); they refer to this object. A route that
    // `replacing` gives takes the place of ours (a caller's or a test's own).
    [[nodiscard]] MailRoutes routes(const MailRoutes& replacing = {}) const;

    // sendInRouteOrder() through these routes, with `fallbackUrl` as the link.
    [[nodiscard]] MailOutcome send(const MailMessage& message, const QString& fallbackUrl) const;

private:
    [[nodiscard]] MailResult run(const QString& program, const QStringList& arguments) const;

    int waitMs_;
};

} // namespace rozpakuj::errorreport

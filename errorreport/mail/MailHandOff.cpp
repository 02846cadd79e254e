#include "mail/MailHandOff.h"

#include "mail/Log.h"

#include "core/SessionBus.h"

#include <QCoreApplication>
#include <QProcess>

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <memory>

namespace rozpakuj::errorreport {

namespace {

// Exit codes of xdg-utils.
constexpr int XdgSuccess = 0;

// The locale whose character type `environment` gives a program: LC_ALL, LC_CTYPE, LANG.
QString characterLocale(const QProcessEnvironment& environment) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QString value = environment.value(QString::fromLatin1(name));
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("C");
}

// Whether that locale exists here and reads UTF-8.
bool readsUtf8(const QString& name) {
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, name.toLocal8Bit().constData(), nullptr);
    if (locale == nullptr)
        return false;
    const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    ::freelocale(locale);
    return utf8;
}

} // namespace

QProcessEnvironment MailHandOff::launcherEnvironment(QProcessEnvironment environment) {
    if (readsUtf8(characterLocale(environment)))
        return environment;
    // LC_ALL, since one missing locale in any other variable leaves a program in C altogether.
    // Nobody reads the launcher's messages.
    environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(Utf8Locale));
    return environment;
}

MailHandOff::MailHandOff(int waitMs) : waitMs_(waitMs) {}

MailResult MailHandOff::run(const QString& program, const QStringList& arguments) const {
    auto process = std::make_unique<QProcess>();
    // Nobody reads the launcher's output; a full pipe must not stall it.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessEnvironment(launcherEnvironment(
        SessionBus::sessionEnvironment(QProcessEnvironment::systemEnvironment())));
    process->start(program, arguments);
    if (!process->waitForStarted()) {
        qCDebug(mailLog) << program << "did not start:" << process->errorString();
        return MailResult::Failed;
    }
    if (process->waitForFinished(waitMs_)) {
        if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == XdgSuccess)
            return MailResult::Sent;
        qCDebug(mailLog) << program << "failed with exit code" << process->exitCode();
        return MailResult::Failed;
    }
    if (process->state() != QProcess::Running)
        return MailResult::Failed;
    // Still running: the launcher waits for a mail program in the foreground.
    // Destroying the QProcess would kill it, so it is left to end on its own
    // and deleted then, by the event loop of the main thread.
    QProcess* running = process.release();
    if (const QCoreApplication* app = QCoreApplication::instance();
        app && running->thread() != app->thread())
        running->moveToThread(app->thread());
    QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
    return MailResult::Sent;
}

MailResult MailHandOff::composeWithAttachments(const MailMessage& message) const {
    QStringList args;
    for (const QString& file : message.attachments)
        args << QStringLiteral("--attach") << file;
    // xdg-email turns every LF into CR LF itself; a CR LF given to it would become CR CR LF.
    QString body = message.body;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    args << QStringLiteral("--subject") << message.subject << QStringLiteral("--body") << body;
    // "--" is not understood by xdg-email; a recipient starting with "-" is refused instead.
    if (message.recipient.startsWith(u'-'))
        return MailResult::Failed;
    args << message.recipient;
    return run(QStringLiteral("xdg-email"), args);
}

MailResult MailHandOff::openMailto(const QString& mailtoUrl) const {
    if (!mailtoUrl.startsWith(QLatin1String("mailto:")))
        return MailResult::Failed;
    return run(QStringLiteral("xdg-open"), {mailtoUrl});
}

MailOutcome sendInRouteOrder(const MailRoutes& routes, const std::optional<MailMessage>& message,
                             const QString& mailtoUrl) {
    MailOutcome outcome;
    if (message) {
        outcome = {routes.compose(*message), MailRoute::Compose};
        if (outcome.result != MailResult::Failed)
            return outcome;
    }
    if (!mailtoUrl.isEmpty())
        outcome = {routes.openMailto(mailtoUrl), MailRoute::Mailto};
    return outcome;
}

MailRoutes MailHandOff::routes(const MailRoutes& replacing) const {
    MailRoutes routes{.compose = [this](const MailMessage& m) { return composeWithAttachments(m); },
                      .openMailto = [this](const QString& url) { return openMailto(url); }};
    if (replacing.compose)
        routes.compose = replacing.compose;
    if (replacing.openMailto)
        routes.openMailto = replacing.openMailto;
    return routes;
}

MailOutcome MailHandOff::send(const MailMessage& message, const QString& fallbackUrl) const {
    return sendInRouteOrder(routes(), message, fallbackUrl);
}

} // namespace rozpakuj::errorreport

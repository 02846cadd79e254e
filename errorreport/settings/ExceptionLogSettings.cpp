#include "settings/ExceptionLogSettings.h"

#include "core/ProgramIdentity.h"

namespace rozpakuj::errorreport {

namespace {

QString textKey(int n) {
    return QStringLiteral("Text%1").arg(n);
}

} // namespace

const SettingsSchema& ExceptionLogSettings::schema() {
    static const SettingsSchema keys = [] {
        using T = SettingType;
        SettingsSchema s{
            {QStringLiteral("Active"), {T::Bool}},
            {QStringLiteral("HandleExceptions"), {T::Bool}},
            {QStringLiteral("DialogStyle"), {T::Text}},
            {QStringLiteral("ErrorSound"), {T::Bool}},
            {QStringLiteral("AutoCloseSeconds"), {T::Integer}},
            {QStringLiteral("TerminateCheckFromError"), {T::Integer}},
            {QStringLiteral("TerminateOperation"), {T::Text}},
            {QStringLiteral("DetailsLink"), {T::Bool}},
            {QStringLiteral("HelpButton"), {T::Bool}},
            {QStringLiteral("CommentBox"), {T::Bool}},
            {QStringLiteral("EmailBox"), {T::Bool}},
            {QStringLiteral("SaveLogFile"), {T::Bool}},
            {QStringLiteral("LogFileName"), {T::Text}},
            {QStringLiteral("ComputerNameInLogFileName"), {T::Bool}},
            {QStringLiteral("ReportsKept"), {T::Integer}},
            {QStringLiteral("DeleteLogAtVersionChange"), {T::Bool}},
            {QStringLiteral("SendMethod"), {T::Text}},
            {QStringLiteral("MailAddress"), {T::Text}},
            {QStringLiteral("MailSubject"), {T::Text}},
            {QStringLiteral("MailBody"), {T::Text}},
            {QStringLiteral("MailBodySeparator"), {T::Text}},
            {QStringLiteral("SendEntireLog"), {T::Bool}},
            {QStringLiteral("AttachScreenshot"), {T::Bool}},
            {QStringLiteral("ScreenshotForegroundOnly"), {T::Bool}},
            {QStringLiteral("ScreenshotName"), {T::Text}},
            {QStringLiteral("ZipName"), {T::Text}},
            {QStringLiteral("SendInBackground"), {T::Bool}},
            {QStringLiteral("ShowSendResult"), {T::Bool}},
            {QStringLiteral("MailtoCutMarker"), {T::Text}},
            {QStringLiteral("AutoTerminateErrors"), {T::Integer}},
            {QStringLiteral("AutoTerminateSeconds"), {T::Integer}},
            {QStringLiteral("HangDetection"), {T::Bool}},
            {QStringLiteral("LeakDetection"), {T::Bool}},
        };
        for (int n = 0; n < TextCount; ++n)
            s.insert(textKey(n), {T::Text, false});
        return s;
    }();
    return keys;
}

ExceptionLogSettings ExceptionLogSettings::fromBlock(const SettingsBlock& b) {
    ExceptionLogSettings s;
    s.active = b.boolean(QStringLiteral("Active"));
    s.handleExceptions = b.boolean(QStringLiteral("HandleExceptions"));
    s.dialogStyle = b.text(QStringLiteral("DialogStyle"));
    s.errorSound = b.boolean(QStringLiteral("ErrorSound"));
    s.autoCloseSeconds = b.integer(QStringLiteral("AutoCloseSeconds"));
    s.terminateCheckFromError = b.integer(QStringLiteral("TerminateCheckFromError"));
    s.terminateOperation = b.text(QStringLiteral("TerminateOperation"));
    s.detailsLink = b.boolean(QStringLiteral("DetailsLink"));
    s.helpButton = b.boolean(QStringLiteral("HelpButton"));
    s.commentBox = b.boolean(QStringLiteral("CommentBox"));
    s.emailBox = b.boolean(QStringLiteral("EmailBox"));
    s.saveLogFile = b.boolean(QStringLiteral("SaveLogFile"));
    s.logFileName = b.text(QStringLiteral("LogFileName"));
    s.computerNameInLogFileName = b.boolean(QStringLiteral("ComputerNameInLogFileName"));
    s.reportsKept = b.integer(QStringLiteral("ReportsKept"));
    s.deleteLogAtVersionChange = b.boolean(QStringLiteral("DeleteLogAtVersionChange"));
    s.sendMethod = b.text(QStringLiteral("SendMethod"));
    s.mailAddress = b.text(QStringLiteral("MailAddress"));
    s.mailSubject = b.text(QStringLiteral("MailSubject"));
    s.mailBody = b.text(QStringLiteral("MailBody"));
    s.mailBodySeparator = b.text(QStringLiteral("MailBodySeparator"));
    s.sendEntireLog = b.boolean(QStringLiteral("SendEntireLog"));
    s.attachScreenshot = b.boolean(QStringLiteral("AttachScreenshot"));
    s.screenshotForegroundOnly = b.boolean(QStringLiteral("ScreenshotForegroundOnly"));
    s.screenshotName = b.text(QStringLiteral("ScreenshotName"));
    s.zipName = b.text(QStringLiteral("ZipName"));
    s.sendInBackground = b.boolean(QStringLiteral("SendInBackground"));
    s.showSendResult = b.boolean(QStringLiteral("ShowSendResult"));
    s.mailtoCutMarker = b.text(QStringLiteral("MailtoCutMarker"));
    s.autoTerminateErrors = b.integer(QStringLiteral("AutoTerminateErrors"));
    s.autoTerminateSeconds = b.integer(QStringLiteral("AutoTerminateSeconds"));
    s.hangDetection = b.boolean(QStringLiteral("HangDetection"));
    s.leakDetection = b.boolean(QStringLiteral("LeakDetection"));
    for (int n = 0; n < TextCount; ++n) {
        if (b.contains(textKey(n)))
            s.texts.insert(n, b.text(textKey(n)));
    }
    return s;
}

std::optional<ExceptionLogSettings> ExceptionLogSettings::load(QString* error) {
    const auto block = SettingsBlock::load(QString::fromLatin1(ResourcePath), schema(), error);
    if (!block)
        return std::nullopt;
    return fromBlock(*block);
}

QString ExceptionLogSettings::logFileNameFor(const QString& executableBaseName) const {
    return QString(logFileName).replace(QLatin1String("%basename%"), executableBaseName);
}

QString ExceptionLogSettings::mailSubjectFor(const QString& executableFileName) const {
    return expandProgramName(mailSubject, executableFileName);
}

} // namespace rozpakuj::errorreport

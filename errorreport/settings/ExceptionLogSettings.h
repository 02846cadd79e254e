#pragma once

#include "settings/SettingsBlock.h"

#include <QHash>
#include <QString>

#include <optional>

namespace rozpakuj::errorreport {

// Numbers of the exception log's texts that the program shows.
enum class ExcLogText : int {
    SendResultCaption = 0,
    ClassicCaption = 3,
    DetailedCaption = 4,
    PageGeneral = 5,
    PageCallStack = 6,
    PageModules = 7,
    PageProcesses = 8,
    PageAssembler = 9,
    PageCpu = 10,
    HeadingGeneral = 11,
    HeadingCallStack = 12,
    HeadingModules = 13,
    HeadingProcesses = 14,
    HeadingAssembler = 15,
    HeadingCpu = 16,
    Ok = 17,
    ClassicHeading = 26,
    TerminateCheck = 28,
    InviteLine1 = 29,
    InviteLine2 = 30,
    DetailsLinkLead = 31, // shown, a blank, then DetailsLinkAction underlined
    DetailsLinkAction = 32,
    SendButton = 35,
    DontSendButton = 36,
    SectionException = 50,
    SectionCallStack = 51,
    SectionApplication = 52,
    SectionSystem = 53,
    SectionModules = 54,
    SectionProcesses = 55,
    SectionAssembler = 56,
    SectionCpuRegisters = 57,
    SectionStackDump = 58,
    SendSucceeded = 144,
    SendFailed = 145,
    AttachmentLeftBehind = 146, // "%path%" stands for the archive's path
    SectionMissing = 147,       // detailed dialog: the report lacks this section
    StoreFailed = 148,          // no file took the report; "%places%": the files tried
};

// Every key of the exception log's settings block, with its type and the
// member of ExceptionLogSettings that holds it. The texts ("Text<n>") come on
// top of these.
#define ROZPAKUJ_EXCLOG_KEYS(X)                                                                    \
    X(Bool, Active, active)                                                                        \
    X(Bool, HandleExceptions, handleExceptions)                                                    \
    X(Text, DialogStyle, dialogStyle)                                                              \
    X(Bool, ErrorSound, errorSound)                                                                \
    X(Integer, AutoCloseSeconds, autoCloseSeconds)                                                 \
    X(Integer, TerminateCheckFromError, terminateCheckFromError)                                   \
    X(Text, TerminateOperation, terminateOperation)                                                \
    X(Bool, DetailsLink, detailsLink)                                                              \
    X(Bool, HelpButton, helpButton)                                                                \
    X(Bool, CommentBox, commentBox)                                                                \
    X(Bool, EmailBox, emailBox)                                                                    \
    X(Bool, SaveLogFile, saveLogFile)                                                              \
    X(Text, LogFileName, logFileName)                                                              \
    X(Bool, ComputerNameInLogFileName, computerNameInLogFileName)                                  \
    X(Integer, ReportsKept, reportsKept)                                                           \
    X(Bool, DeleteLogAtVersionChange, deleteLogAtVersionChange)                                    \
    X(Text, SendMethod, sendMethod)                                                                \
    X(Text, MailAddress, mailAddress)                                                              \
    X(Text, MailSubject, mailSubject)                                                              \
    X(Text, MailBody, mailBody)                                                                    \
    X(Text, MailBodySeparator, mailBodySeparator)                                                  \
    X(Bool, SendEntireLog, sendEntireLog)                                                          \
    X(Bool, AttachScreenshot, attachScreenshot)                                                    \
    X(Bool, ScreenshotForegroundOnly, screenshotForegroundOnly)                                    \
    X(Text, ScreenshotName, screenshotName)                                                        \
    X(Text, ZipName, zipName)                                                                      \
    X(Bool, SendInBackground, sendInBackground)                                                    \
    X(Bool, ShowSendResult, showSendResult)                                                        \
    X(Text, MailtoCutMarker, mailtoCutMarker)                                                      \
    X(Text, MailCutMarker, mailCutMarker)                                                          \
    X(Integer, AutoTerminateErrors, autoTerminateErrors)                                           \
    X(Integer, AutoTerminateSeconds, autoTerminateSeconds)                                         \
    X(Bool, HangDetection, hangDetection)                                                          \
    X(Bool, LeakDetection, leakDetection)

// The exception log's configuration, read from the compiled-in block ":/EXCLOGDATA".
struct ExceptionLogSettings {
    static constexpr int TextCount = 158; // texts 0 to 157
    static constexpr auto ResourcePath = ":/EXCLOGDATA";

#define ROZPAKUJ_DECLARE_SETTING(kind, key, member) SettingValue<SettingType::kind>::type member{};
    ROZPAKUJ_EXCLOG_KEYS(ROZPAKUJ_DECLARE_SETTING)
#undef ROZPAKUJ_DECLARE_SETTING
    // logFileName may hold %basename%, mailSubject %appname%.
    QHash<int, QString> texts;

    [[nodiscard]] static const SettingsSchema& schema();
    [[nodiscard]] static ExceptionLogSettings fromBlock(const SettingsBlock& block);
    // nullopt when the block is missing or invalid.
    [[nodiscard]] static std::optional<ExceptionLogSettings> load(QString* error = nullptr);

    // Text `number`; empty for a number the block does not word.
    [[nodiscard]] QString text(int number) const {
        return texts.value(number);
    }
    [[nodiscard]] QString text(ExcLogText t) const {
        return text(static_cast<int>(t));
    }

    // logFileName with "%basename%" replaced by the executable's base name.
    [[nodiscard]] QString logFileNameFor(const QString& executableBaseName) const;
    // mailSubject with "%appname%" (and "%modname%") replaced by the executable's file name.
    [[nodiscard]] QString mailSubjectFor(const QString& executableFileName) const;
};

} // namespace rozpakuj::errorreport

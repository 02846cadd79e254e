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
};

// The exception log's configuration, read from the compiled-in block ":/EXCLOGDATA".
struct ExceptionLogSettings {
    static constexpr int TextCount = 158; // texts 0 to 157
    static constexpr auto ResourcePath = ":/EXCLOGDATA";

    bool active = false;
    bool handleExceptions = false;
    QString dialogStyle;
    bool errorSound = false;
    qint64 autoCloseSeconds = 0;
    qint64 terminateCheckFromError = 0;
    QString terminateOperation;
    bool detailsLink = false;
    bool helpButton = false;
    bool commentBox = false;
    bool emailBox = false;
    bool saveLogFile = false;
    QString logFileName; // may hold %basename%
    bool computerNameInLogFileName = false;
    qint64 reportsKept = 0;
    bool deleteLogAtVersionChange = false;
    QString sendMethod;
    QString mailAddress;
    QString mailSubject; // may hold %appname%
    QString mailBody;
    QString mailBodySeparator;
    bool sendEntireLog = false;
    bool attachScreenshot = false;
    bool screenshotForegroundOnly = false;
    QString screenshotName;
    QString zipName;
    bool sendInBackground = false;
    bool showSendResult = false;
    QString mailtoCutMarker;
    qint64 autoTerminateErrors = 0;
    qint64 autoTerminateSeconds = 0;
    bool hangDetection = false;
    bool leakDetection = false;
    QHash<int, QString> texts;

    [[nodiscard]] static const SettingsSchema& schema();
    [[nodiscard]] static ExceptionLogSettings fromBlock(const SettingsBlock& block);
    // nullopt when the block is missing or invalid.
    [[nodiscard]] static std::optional<ExceptionLogSettings> load(QString* error = nullptr);

    // Text `number`; empty for a number the block does not word.
    [[nodiscard]] QString text(int number) const { return texts.value(number); }
    [[nodiscard]] QString text(ExcLogText t) const { return text(static_cast<int>(t)); }

    // logFileName with "%basename%" replaced by the executable's base name.
    [[nodiscard]] QString logFileNameFor(const QString& executableBaseName) const;
    // mailSubject with "%appname%" (and "%modname%") replaced by the executable's file name.
    [[nodiscard]] QString mailSubjectFor(const QString& executableFileName) const;
};

} // namespace rozpakuj::errorreport

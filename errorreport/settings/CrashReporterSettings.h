/*
 * Declares the crash reporter's configuration as a single X-macro list of typed keys. The struct's
 * members, its schema and its reading code are all generated from that list, so adding a key to
 * the list gives it a member, a schema entry and a read at once. SettingValue maps each
 * SettingType to the member's C++ type, and SettingsBlock supplies the typed lookup by key name.
 * The struct is plain data: load() yields it or nullopt, and pluginNames() and assistant()
 * interpret two of its text members.
 */
#pragma once

#include "settings/SettingsBlock.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace rozpakuj::errorreport {

// Every key of the crash reporter's settings block, with its type. Members of
// CrashReporterSettings carry the keys' own names.
#define ROZPAKUJ_CRASHRPT_KEYS(X)                                                                  \
    X(Bool, Enabled)                                                                               \
    X(Bool, CheckFileCrc)                                                                          \
    X(Bool, CheckFreeze)                                                                           \
    X(Bool, ReportLeaks)                                                                           \
    X(Bool, WindowsLogo)                                                                           \
    X(Bool, PauseThreads)                                                                          \
    X(Bool, PlWaitBox)                                                                             \
    X(Bool, AutoContinue)                                                                          \
    X(Integer, AutoRestart)                                                                        \
    X(Integer, AutoClose)                                                                          \
    X(Bool, AutoSave)                                                                              \
    X(Bool, AutoSaveIfNotSent)                                                                     \
    X(Bool, AutoSend)                                                                              \
    X(Bool, AutoClip)                                                                              \
    X(Bool, AutoShowBugRep)                                                                        \
    X(Integer, FocusedBtn)                                                                         \
    X(Bool, SendInBackgr)                                                                          \
    X(Integer, ScrShotDepth)                                                                       \
    X(Bool, ScrShotAppOnly)                                                                        \
    X(Bool, SendBtnVis)                                                                            \
    X(Text, SendBtnTxt)                                                                            \
    X(Bool, SaveBtnVis)                                                                            \
    X(Bool, PrintBtnVis)                                                                           \
    X(Bool, ShowBtnVis)                                                                            \
    X(Text, ShowBtnTxt)                                                                            \
    X(Bool, ContinueBtnVis)                                                                        \
    X(Text, ContinueBtnTxt)                                                                        \
    X(Bool, RestartBtnVis)                                                                         \
    X(Text, RestartBtnTxt)                                                                         \
    X(Bool, CloseBtnVis)                                                                           \
    X(Text, CloseBtnTxt)                                                                           \
    X(Text, OkBtnTxt)                                                                              \
    X(Text, TitleBar)                                                                              \
    X(Text, ExceptMsg)                                                                             \
    X(Text, BitFaultMsg)                                                                           \
    X(Text, PlWaitTitle)                                                                           \
    X(Text, PlWaitText)                                                                            \
    X(Text, F1Classes)                                                                             \
    X(Bool, F1NoBugRep)                                                                            \
    X(Bool, F1NoScrShot)                                                                           \
    X(Bool, F1NoHandlers)                                                                          \
    X(Bool, F1NoSuspend)                                                                           \
    X(Integer, F1ShowCfg)                                                                          \
    X(Text, F1Assis)                                                                               \
    X(Text, F2Classes)                                                                             \
    X(Bool, F2NoBugRep)                                                                            \
    X(Bool, F2NoScrShot)                                                                           \
    X(Bool, F2NoHandlers)                                                                          \
    X(Bool, F2NoSuspend)                                                                           \
    X(Integer, F2ShowCfg)                                                                          \
    X(Text, F2Assis)                                                                               \
    X(Bool, GnNoBugRep)                                                                            \
    X(Bool, GnNoScrShot)                                                                           \
    X(Bool, GnNoHandlers)                                                                          \
    X(Bool, GnNoSuspend)                                                                           \
    X(Integer, GnShowCfg)                                                                          \
    X(Text, GnAssis)                                                                               \
    X(Text, SendAssis)                                                                             \
    X(Text, Assistant1)                                                                            \
    X(Text, BugRepFile)                                                                            \
    X(Bool, AppendBugReps)                                                                         \
    X(Integer, BugRepFileSize)                                                                     \
    X(Bool, NoDupExcepts)                                                                          \
    X(Integer, DupExceptDef)                                                                       \
    X(Bool, ListThreads)                                                                           \
    X(Bool, CpuRegs)                                                                               \
    X(Bool, StackDump)                                                                             \
    X(Bool, ShowDisAsm)                                                                            \
    X(Integer, LimitDisAsm)                                                                        \
    X(Bool, ShowRelAddrs)                                                                          \
    X(Bool, ShowRelLines)                                                                          \
    X(Text, Plugins)                                                                               \
    X(Bool, MailViaMapi)                                                                           \
    X(Bool, MailViaMailto)                                                                         \
    X(Bool, MailAsSmtpServer)                                                                      \
    X(Bool, MailAsSmtpClient)                                                                      \
    X(Text, MailAddr)                                                                              \
    X(Bool, AttachBugRep)                                                                          \
    X(Bool, AttachBugRepFile)                                                                      \
    X(Bool, DelBugRepFile)                                                                         \
    X(Text, BugRepSendAs)                                                                          \
    X(Text, BugRepZip)                                                                             \
    X(Text, ScrShotSendAs)                                                                         \
    X(Text, ScrShotZip)                                                                            \
    X(Text, AddAttachs)                                                                            \
    X(Text, MailSubj)                                                                              \
    X(Text, MailBody)                                                                              \
    X(Text, SendBoxTitle)                                                                          \
    X(Text, PrepAttMsg)                                                                            \
    X(Text, SendFailMsg)                                                                           \
    X(Text, MailtoCutMsg)                                                                          \
    X(Text, StoreFailMsg)

// An assistant definition "name|title|page|page|...".
struct AssistantDefinition {
    // The first "|" part, and the one assistant() matches against.
    QString name;
    // The second part, which must be present for a definition to count.
    QString title;
    // Every part after the title, in order; it is empty when the text has only two parts.
    QStringList pages;
};

// The crash reporter's configuration, read from the compiled-in block
// ":/CRASHRPT". Text members hold the raw texts; expand() replaces the
// variables where a text is used.
struct CrashReporterSettings {
// Each X(kind, key) becomes a member named after the key, with the type of its kind,
// value-initialized by the braces. X(Bool, Enabled), for example, expands to
// SettingValue<SettingType::Bool>::type Enabled{};. The members follow the list's order.
#define ROZPAKUJ_DECLARE_SETTING(kind, key) SettingValue<SettingType::kind>::type key{};
    ROZPAKUJ_CRASHRPT_KEYS(ROZPAKUJ_DECLARE_SETTING)
#undef ROZPAKUJ_DECLARE_SETTING

    static constexpr auto ResourcePath = ":/CRASHRPT";

    // The key-to-type map that load() checks the block against. It is built once and shared by
    // every caller.
    [[nodiscard]] static const SettingsSchema& schema();
    // Copies every listed key from an already loaded block, reading each through its kind's typed
    // lookup; it does no validation of its own.
    [[nodiscard]] static CrashReporterSettings fromBlock(const SettingsBlock& block);
    // nullopt when the block is missing or invalid: the reporter is then not installed.
    [[nodiscard]] static std::optional<CrashReporterSettings> load(QString* error = nullptr);

    // The "|"-separated names of `Plugins`, in order.
    [[nodiscard]] QStringList pluginNames() const;
    // The definition of assistant `name` among the Assistant<n> keys.
    [[nodiscard]] std::optional<AssistantDefinition> assistant(const QString& name) const;
};

} // namespace rozpakuj::errorreport

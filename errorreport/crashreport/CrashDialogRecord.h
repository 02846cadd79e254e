#pragma once

#include "report/Report.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace rozpakuj::errorreport {

struct ReportOptions;

// The buttons of the full error dialog in their fixed order; the numbering is
// the one `FocusedBtn` uses.
enum class CrashButton { Send = 0, Save, Print, ShowReport, Continue, Restart, Close };

// How the user left the full dialog (Escape and the close button already
// mapped to continue or close).
enum class CrashDialogChoice { Continue, Restart, Close };

// One tab of the report pane: the header fields as description and value
// ("general"), or a section's text. A tab not ready yet shows a note instead.
struct CrashReportTab {
    QString title;
    bool ready = false;
    QList<ReportField> fields; // "general" only
    QString text;
    friend bool operator==(const CrashReportTab&, const CrashReportTab&) = default;
};

// Everything the crash reporter's dialogs show, as plain data that can be
// written to a pipe and read back, so another process can show the same
// dialog. The report part is refreshed while the report is being completed.
struct CrashDialogRecord {
    struct Button {
        CrashButton id = CrashButton::Send;
        bool visible = false;
        QString caption;
        friend bool operator==(const Button&, const Button&) = default;
    };

    QString title;            // TitleBar, expanded
    QString text;             // ExceptMsg
    QString exceptionMessage; // what Ctrl+C copies before the report pane is shown
    bool canContinue = true;
    QList<Button> buttons; // in CrashButton order
    int focusedButton = 0;
    QString smallBoxOkCaption; // OkBtnTxt
    // The send assistant (empty title: the send button sends without it).
    QString assistantTitle;
    QStringList assistantPages;
    // The please-wait box; empty title: no box, the wait is silent.
    QString pleaseWaitTitle;
    QString pleaseWaitText;
    bool hasReport = true; // false: the filter forbids one; nothing to show or send
    bool reportComplete = false;
    QList<CrashReportTab> tabs; // the report pane
    QString reportText;         // the complete report, once complete

    friend bool operator==(const CrashDialogRecord&, const CrashDialogRecord&) = default;

    static constexpr auto PendingText = ">> will be calculated soon";

    [[nodiscard]] const Button* button(CrashButton id) const;

    // The pane's tabs for a complete report: "general", "call stack" (or
    // "call stacks" when other threads are listed too), then one per further
    // section with "cpu registers" and "disassembling" shortened.
    [[nodiscard]] static QList<CrashReportTab> tabsFor(const Report& report,
                                                       const ReportOptions& options);
    // The same tabs, none ready yet, for a report still being completed.
    [[nodiscard]] static QList<CrashReportTab> pendingTabs(const ReportOptions& options,
                                                           bool otherThreadsListed);
    // The tabs of a report still being completed, those of the parts in
    // `soFar` ready: "general" once the header is there, "call stack(s)" once
    // every listed stack is, each further one with its section.
    [[nodiscard]] static QList<CrashReportTab>
    partialTabs(const Report& soFar, const ReportOptions& options, bool otherThreadsListed);
    // `tabs`, partialTabs() of `before`, made partialTabs() of `now`, which
    // grew from it (the header filled in, sections added), by changing only
    // the tabs of what came; false, `tabs` untouched, when `now` did not
    // grow from `before`.
    static bool growPartialTabs(QList<CrashReportTab>& tabs, const Report& before,
                                const Report& now, const ReportOptions& options);

    [[nodiscard]] QByteArray toBytes() const;
    [[nodiscard]] static std::optional<CrashDialogRecord> fromBytes(const QByteArray& bytes);
    // Length-prefixed, for a pipe or socket.
    bool writeTo(QIODevice& device) const;
    // Waits up to `timeoutMs` for a whole record; nullopt on a broken stream.
    [[nodiscard]] static std::optional<CrashDialogRecord> readFrom(QIODevice& device,
                                                                   int timeoutMs = 30000);
};

} // namespace rozpakuj::errorreport

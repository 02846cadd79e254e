#pragma once

#include "crashreport/CrashDialogRecord.h"
#include "crashreport/CrashHandling.h"
#include "report/ReportBuilder.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace rozpakuj::errorreport {

// What the user typed into the send assistant's pages, kept for as long as
// the report they belong to, so a second run opens with the same values.
struct AssistantState {
    bool contactVisited = false; // false: the contact page offers the remembered values
    QString name;
    QString email;
    bool remember = false;
    QString details;
    bool attachScreenshot = true;
};

// What the assistant gave when the user finished it: the entries of the pages
// left through "Kontynuuj", and the screenshot as it stands after editing.
struct AssistantResult {
    AssistantEntries entries;
    QImage screenshot;
    bool attachScreenshot = true;
};

// The dialogs' side of the handling of one exception: the record they show,
// the typed values of the assistant, and the send.
class CrashSession {
public:
    // `send`: hands the report to the sender (returns at once with a background send).
    CrashSession(std::shared_ptr<CrashHandling> report, CrashDialogRecord base,
                 ReportOptions options, bool otherThreadsListed,
                 std::function<void(std::shared_ptr<CrashHandling>)> send);

    // The record with the report part as it stands now; never waits. Kept
    // between calls: what changed since the last one is all that is built.
    // Called on the dialog's thread.
    [[nodiscard]] CrashDialogRecord record() const;
    [[nodiscard]] bool reportCompleting() const;

    [[nodiscard]] CrashHandling& report() { return *report_; }
    [[nodiscard]] AssistantState& assistant() { return assistant_; }
    // The folder for the screenshot being edited; empty when none can be made.
    [[nodiscard]] QString workingFolderPath();

    // The user finished the assistant: its entries go into the report, then
    // the report is sent.
    void finishAssistant(const AssistantResult& result);
    // The program went away under the dialog: what the user typed so far
    // goes into the report as entries, unless a finished assistant gave them.
    void keepTypedEntries();

private:
    std::shared_ptr<CrashHandling> report_;
    CrashDialogRecord base_;
    ReportOptions options_;
    bool otherThreadsListed_ = false;
    std::function<void(std::shared_ptr<CrashHandling>)> send_;
    AssistantState assistant_;
    bool finished_ = false;

    // The record as last built, and what from.
    struct Built {
        CrashReportState state = CrashReportState::NotBuilt;
        quint64 revision = 0;
        bool otherThreadsListed = false;
        std::optional<Report> partial; // what the tabs show while completing
        CrashDialogRecord record;
    };
    mutable std::optional<Built> built_;
};

} // namespace rozpakuj::errorreport

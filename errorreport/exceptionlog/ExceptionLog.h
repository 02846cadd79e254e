#pragma once

#include "exceptionlog/ExceptionLogDialogData.h"
#include "mail/MailHandOff.h"
#include "report/Report.h"
#include "report/ReportBuilder.h"
#include "settings/ExceptionLogSettings.h"
#include "storage/ExceptionLogFile.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace rozpakuj::errorreport {

class WorkingFolder;

// The log the settings name, for the executable at `executablePath`
// (default: the running one).
[[nodiscard]] ExceptionLogFile exceptionLogFileFor(const ExceptionLogSettings& settings,
                                                   const QString& executablePath = QString());

// The exception log: takes every exception that escapes an event handler
// (all but silent aborts), shows its dialog, stores the report in the log
// file, mails it when asked, and ends the process when the user or a burst
// of errors asks for it.
class ExceptionLog {
public:
    // How much of the log file a mail carries at most, in bytes: the newest whole reports
    // that fit (the file itself stays whole). The compose window's launcher takes the body
    // as one argument, which Linux holds to 128 KiB, and percent-encodes it into a link of up
    // to three characters per byte; a larger body would make that route fail and leave only
    // the 32 000 characters of a "mailto:" link.
    static constexpr qint64 MailLogBound = 40000;

    // What the facility does to the outside world; tests replace parts.
    struct Effects {
        std::function<ExceptionLogDialogResult(const ExceptionLogSettings&,
                                               const ExceptionLogDialogInput&)>
            dialog;
        std::function<QImage()> screenshot;
        // Caption, text, and whether the send succeeded (information or error icon).
        std::function<void(const QString&, const QString&, bool)> resultBox;
        // Caption and text of the box for a report that no file took (it is lost); none:
        // the loss is only logged.
        std::function<void(const QString&, const QString&)> storeFailedBox = {};
        std::function<QDateTime()> now;
        // Ends the process at once with the given exit code.
        std::function<void(int)> terminate;
        // The slow part of a report (symbols, disassembly, lists); runs on a
        // thread of its own while the dialog is up.
        std::function<Report(const ReportSnapshot&, const ReportOptions&)> completeReport =
            &ReportBuilder::complete;
        // The ways the mail leaves; a route left empty is the desktop's (MailHandOff).
        MailRoutes mailRoutes = {};
    };

    // `executablePath`: the log file lies beside it and takes its base name.
    ExceptionLog(ExceptionLogSettings settings, QString executablePath, Effects effects);
    ~ExceptionLog();
    Q_DISABLE_COPY_MOVE(ExceptionLog)

    // True when the exception was taken (reported, or answered as handled);
    // false for a silent abort, which goes on to the next handler.
    bool handle(const std::exception_ptr& exception);

    [[nodiscard]] int handledCount() const { return handledCount_; }
    [[nodiscard]] const ExceptionLogSettings& settings() const { return settings_; }
    // The log file the last report went to; empty before any.
    [[nodiscard]] const QString& lastLogPath() const { return lastLogPath_; }

private:
    void report(const std::exception_ptr& exception);
    struct SendOutcome {
        bool sent = false;
        QString
            attachmentLeftBehind; // where the archive was kept when the route could not carry it
    };
    // `log`: the newest part of the log (ExceptionLogFile::newestText), oldest report first.
    // Runs on a worker thread while the window's thread waits.
    [[nodiscard]] SendOutcome send(const QImage& screenshot, const ExceptionLogFile::Newest& log);
    [[nodiscard]] bool burstOfErrors() const;

    ExceptionLogSettings settings_;
    QString executablePath_;
    Effects effects_;
    std::mutex handling_;
    int handledCount_ = 0;
    std::deque<QDateTime> recentErrors_;
    QString lastLogPath_;
    // Kept until the next exception: the mail program reads the attachment
    // after the hand-off returns.
    std::unique_ptr<WorkingFolder> workingFolder_;
};

} // namespace rozpakuj::errorreport

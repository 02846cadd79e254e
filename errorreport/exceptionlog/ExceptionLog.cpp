#include "exceptionlog/ExceptionLog.h"

#include "exceptionlog/Log.h"

#include "core/Exception.h"
#include "core/ProgramIdentity.h"
#include "core/WorkerThread.h"
#include "mail/MailAttachment.h"
#include "mail/MailHandOff.h"
#include "mail/MailtoUrl.h"
#include "report/ReportBuilder.h"
#include "storage/ExceptionLogFile.h"
#include "storage/StorageFolder.h"
#include "storage/StoreFailure.h"
#include "storage/WorkingFolder.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <future>

namespace rozpakuj::errorreport {

ExceptionLogFile exceptionLogFileFor(const ExceptionLogSettings& settings,
                                     const QString& executablePath) {
    const ProgramIdentity program = executablePath.isEmpty()
                                        ? ProgramIdentity::running()
                                        : ProgramIdentity{.path = executablePath, .version = {}};
    const QString baseName = program.baseName();
    return ExceptionLogFile(program.folder() + u'/' + settings.logFileNameFor(baseName),
                            QStringLiteral("ExceptionLog/") + baseName,
                            {.keep = static_cast<int>(settings.reportsKept),
                             .deleteAtVersionChange = settings.deleteLogAtVersionChange});
}

namespace {

// The executable carries no version record.
const QString runningVersion;

constexpr std::size_t RecentErrorsKept = 10;

// Set while this thread is inside the facility's own handling.
thread_local bool handlingOnThisThread = false;

} // namespace

ExceptionLog::ExceptionLog(ExceptionLogSettings settings, QString executablePath, Effects effects)
    : settings_(std::move(settings)), executablePath_(std::move(executablePath)),
      effects_(std::move(effects)) {}

ExceptionLog::~ExceptionLog() = default;

bool ExceptionLog::handle(const std::exception_ptr& exception) {
    if (isAbort(exception))
        return false;
    // An exception raised while this thread already handles one (from the
    // dialog's own event loop, say) is answered as handled, without a report.
    if (handlingOnThisThread)
        return true;
    handlingOnThisThread = true;
    {
        // One exception at a time; another thread waits here.
        std::lock_guard lock(handling_);
        try {
            report(exception);
        } catch (...) {
            // A failure of the facility itself must not take the program down.
            qCDebug(exceptionlogLog) << "handling an exception failed:"
                                     << exceptionMessage(std::current_exception())
                                            .value_or(QStringLiteral("an object of another type"));
        }
    }
    handlingOnThisThread = false;
    return true;
}

void ExceptionLog::report(const std::exception_ptr& exception) {
    workingFolder_.reset();
    WorkingFolder::removeLeftovers();

    ReportOptions options;
    options.listThreads = false;
    options.hardware = false;
    options.version = runningVersion;
    options.titles = {
        .callStack = settings_.text(ExcLogText::SectionCallStack),
        .otherThreads = {},
        .modules = settings_.text(ExcLogText::SectionModules),
        .processes = settings_.text(ExcLogText::SectionProcesses),
        .hardware = {},
        .cpuRegisters = settings_.text(ExcLogText::SectionCpuRegisters),
        .stackDump = settings_.text(ExcLogText::SectionStackDump),
        .disassembling = settings_.text(ExcLogText::SectionAssembler),
    };
    const ReportSnapshot snapshot = ReportBuilder::snapshot(exception, false);
    // Completing the report (symbols, disassembly, modules, processes) takes
    // longer than the user should wait for the dialog; only the details, the
    // log file and the mail need it, and they wait for it.
    const std::shared_future<Report> completing =
        std::async(std::launch::async, effects_.completeReport, snapshot, options).share();

    const QImage screenshot = settings_.attachScreenshot ? effects_.screenshot() : QImage();
    recentErrors_.push_back(effects_.now());
    while (recentErrors_.size() > RecentErrorsKept)
        recentErrors_.pop_front();
    ++handledCount_;

    const ExceptionLogDialogResult result = effects_.dialog(
        settings_, {.message = snapshot.record.message,
                    .showTerminateCheckBox = handledCount_ >= settings_.terminateCheckFromError,
                    .report = completing});
    bool terminate = result.terminateTicked && result.choice != ExceptionLogChoice::Escape;
    const Report& report = completing.get();

    // One log object for storing and for the mail body, so both use the file
    // that was actually written (beside the executable or the fallback).
    ExceptionLogFile log = exceptionLogFileFor(settings_, executablePath_);
    if (settings_.saveLogFile) {
        std::optional<QString> written;
        StoreFailure failure;
        // A rewrite takes a while on a slow disk: the window repaints meanwhile.
        runOnWorkerAndWait([&] { written = log.store(report, runningVersion, &failure); });
        if (written) {
            lastLogPath_ = *written;
        } else {
            // Lost: the user is told where it was tried and why, as the crash reporter does.
            for (const auto& place : failure.places)
                qCWarning(exceptionlogLog) << "the report could not be stored in" << place.path
                                           << StoreFailureText::reason(place.why);
            if (!failure.places.isEmpty() && effects_.storeFailedBox)
                effects_.storeFailedBox(
                    settings_.text(ExcLogText::ClassicCaption),
                    StoreFailureText::boxText(settings_.text(ExcLogText::StoreFailed), failure));
        }
    }

    if (result.choice == ExceptionLogChoice::Send) {
        // Reading the log and handing the mail over take a while: the window repaints meanwhile.
        SendOutcome outcome;
        runOnWorkerAndWait([&] {
            outcome = send(screenshot, settings_.sendEntireLog ? log.newestText(MailLogBound)
                                                               : ExceptionLogFile::Newest{});
        });
        if (settings_.showSendResult) {
            QString text =
                settings_.text(outcome.sent ? ExcLogText::SendSucceeded : ExcLogText::SendFailed);
            if (outcome.sent && !outcome.attachmentLeftBehind.isEmpty()) {
                text += QStringLiteral("\n\n") +
                        settings_.text(ExcLogText::AttachmentLeftBehind)
                            .replace(QStringLiteral("%path%"), outcome.attachmentLeftBehind);
            }
            effects_.resultBox(settings_.text(ExcLogText::SendResultCaption), text, outcome.sent);
        }
    }

    if (burstOfErrors())
        terminate = true;
    if (terminate)
        effects_.terminate(1);
}

bool ExceptionLog::burstOfErrors() const {
    if (settings_.autoTerminateErrors <= 0 ||
        recentErrors_.size() < std::size_t(settings_.autoTerminateErrors))
        return false;
    const QDateTime& oldest = recentErrors_[recentErrors_.size() - settings_.autoTerminateErrors];
    return oldest.msecsTo(recentErrors_.back()) <= settings_.autoTerminateSeconds * 1000;
}

ExceptionLog::SendOutcome ExceptionLog::send(const QImage& screenshot,
                                             const ExceptionLogFile::Newest& log) {
    const ProgramIdentity program{.path = executablePath_, .version = {}};
    MailMessage message;
    message.recipient = settings_.mailAddress;
    message.subject = settings_.mailSubjectFor(program.fileName());
    QString head = settings_.mailBody + settings_.mailBodySeparator;
    if (log.olderLeftOut)
        head += settings_.mailCutMarker + u'\n';
    QStringList logByReport = log.pieces;
    if (log.newestCut && !logByReport.isEmpty())
        logByReport.last() += settings_.mailCutMarker;
    message.body = head + logByReport.join(QString());

    try {
        workingFolder_ = std::make_unique<WorkingFolder>();
        const QString picture =
            MailAttachment::writePng(*workingFolder_, settings_.screenshotName, screenshot,
                                     MailAttachment::PngColours::AsTaken);
        if (!picture.isEmpty()) {
            if (const QString zip = MailAttachment::writeZip(*workingFolder_, settings_.zipName,
                                                             settings_.screenshotName, picture);
                !zip.isEmpty())
                message.attachments << zip;
        }
    } catch (const std::exception& e) {
        // No working folder: without the attachment the mail still carries the whole log.
        qCDebug(exceptionlogLog) << "no attachment:" << e.what();
        message.attachments.clear();
    }

    // A link too long for the mail program loses the oldest reports, never the one being sent.
    const QString fallback =
        MailtoUrl::buildKeepingNewest(message.recipient, message.subject, head, logByReport,
                                      settings_.mailtoCutMarker, MailtoUrl::KeyStyle::Capitalised);
    const MailHandOff handOff;
    const MailOutcome outcome =
        sendInRouteOrder(handOff.routes(effects_.mailRoutes), message, fallback);
    SendOutcome result{.sent = outcome.result == MailResult::Sent ||
                               outcome.result == MailResult::Delivered,
                       .attachmentLeftBehind = {}};
    // A mailto link cannot carry the archive: it is kept where the user can find it later
    // (the working folder goes with the next error), and the box says where.
    if (result.sent && outcome.route == MailRoute::Mailto && !message.attachments.isEmpty()) {
        if (const auto folder =
                StorageFolder::userDataFolder(QStringLiteral("ExceptionLog/") + program.baseName() +
                                              QStringLiteral("/BugReport")))
            result.attachmentLeftBehind =
                MailAttachment::keepForUser(message.attachments.constFirst(), *folder);
    }
    return result;
}

} // namespace rozpakuj::errorreport

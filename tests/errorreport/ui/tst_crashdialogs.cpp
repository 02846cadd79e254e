// The crash reporter's dialogs headless: the full dialog and its report pane,
// leaving it, Ctrl+C, and the send assistant's pages and rules.
#include "core/Exception.h"
#include "crashreport/CompletionWorker.h"
#include "crashreport/ContactMemory.h"
#include "crashreport/CrashHandling.h"
#include "crashreport/CrashReportBuilder.h"
#include "crashreport/CrashReporter.h"
#include "crashreport/CrashSession.h"
#include "report/ReportText.h"
#include "settings/CrashReporterSettings.h"
#include "ui/ContactForm.h"
#include "ui/CrashDialog.h"
#include "ui/CrashReporterWidgets.h"
#include "ui/SendAssistant.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <QTimer>

#include <future>
#include <thread>

using namespace rozpakuj::errorreport;

namespace {

// Every test shares the settings that load() yields here; an empty result stops the whole run
// through qFatal, since the member initializer of settings_ calls this before any test slot runs,
// and a test could not report it as its own failure.
CrashReporterSettings compiledIn() {
    auto s = CrashReporterSettings::load();
    if (!s)
        qFatal("the compiled-in crash reporter settings do not load");
    return *s;
}

// With these two fields and three sections, the finished pane is expected to show exactly the tabs
// general, call stack and cpu regs, with "rax=0" in tab 2; the "other threads" section gets no tab
// of its own in those checks.
Report sampleReport() {
    Report report;
    report.fields = {{QStringLiteral("exception class"), QStringLiteral("EFIBClientError")},
                     {QStringLiteral("exception message"), QStringLiteral("brak biblioteki")}};
    report.sections = {{QStringLiteral("call stack"), QStringLiteral("#0 TForm1::TForm1")},
                       {QStringLiteral("other threads"), QStringLiteral("(none)")},
                       {QStringLiteral("cpu registers"), QStringLiteral("rax=0")}};
    return report;
}

// Titles come back in tab index order, so comparisons also check the order of the tabs.
QStringList tabTitles(const QTabWidget* tabs) {
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

// A null parent gives null instead of a call on it; the name is matched as an objectName among all
// descendants, and no match also gives null.
template <typename T> T* child(QWidget* parent, const char* name) {
    return parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Runs `step` once the modal window of class T is up.
template <typename T> void whenShown(std::function<void(T*)> step) {
    // The timer has no parent and is freed only through deleteLater after step has run; it polls
    // every 10 ms because the caller is blocked in exec() and can act only from inside the modal's
    // own event loop, so it must be armed before the exec() or the click that opens the window.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        // Shortcuts reach only the active window: a slow start shows the
        // dialog some time before it is activated.
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        // qobject_cast gives null while another class of window is the active modal, so a wait for
        // a SendAssistant ignores the CrashDialog beneath it; whenShown<QDialog> matches any
        // QDialog subclass instead.
        if (!modal || !modal->isVisible() || !modal->isActiveWindow())
            return;
        // Stopping comes before step because step often opens a nested modal loop (a click on Send
        // or Show report); the timer would otherwise fire inside that loop and run step again on
        // the same window.
        timer->stop();
        // Deletion is deferred because the timer is inside its own timeout handler, and the
        // captured step must stay alive until step returns.
        timer->deleteLater();
        step(modal);
    });
    timer->start();
}

} // namespace

// Holds one reporter, built once in initTestCase, whose only use in most tests is dialogRecord;
// tests that need a live session build a CrashSession around their own CrashHandling.
class TestCrashDialogs : public QObject {
    Q_OBJECT

    QTemporaryDir settingsDir_;

    // Declared after settingsDir_, so the temporary directory exists before the settings and
    // reporter are made, and outlives them on teardown because members are destroyed in reverse
    // order.
    CrashReporterSettings settings_ = compiledIn();
    std::unique_ptr<CrashReporter> reporter_;

    // The message text is fixed so clipboard checks can compare with it; canContinue decides
    // whether the Continue button is enabled and what leaving the dialog returns.
    CrashDialogRecord record(bool canContinue) {
        return reporter_->dialogRecord(QStringLiteral("Nie można wczytać biblioteki"), canContinue);
    }

    // The send callback only counts through the pointer, so the int must outlive the session;
    // tests keep it as a local next to the session and assert on it after runFullDialog returns.
    std::unique_ptr<CrashSession> session(std::shared_ptr<CrashHandling> report, int* sends) {
        return std::make_unique<CrashSession>(
            std::move(report), record(true),
            CrashReportBuilder::optionsFrom(settings_, QStringLiteral("1.0")), false,
            [sends](std::shared_ptr<CrashHandling>) { ++*sends; });
    }

private Q_SLOTS:
    // Runs once before all tests: QSettings in user scope is pointed at the temporary directory
    // before the reporter exists, so nothing it stores there outlives the run.
    void initTestCase() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
        CrashReporter::Setup setup;
        setup.appFileName = QStringLiteral("rozpakuj");
        // Effects is left default-constructed; this reporter only supplies dialog records, while
        // the test that needs a real full-dialog effect builds its own reporter.
        reporter_ = std::make_unique<CrashReporter>(settings_, CrashReporter::Effects{}, setup);
    }
    // Qt Test calls init before each test function and each data row, so a remembered contact from
    // rememberAndForget or an earlier row cannot prefill another test's assistant.
    void init() { ContactMemory::forget(); }

    void fullDialogLooks_data() {
        QTest::addColumn<bool>("canContinue");
        QTest::newRow("program goes on") << true;
        QTest::newRow("program cannot go on") << false;
    }
    // show() without exec() is enough for these checks; layout and visibility are read straight
    // from the widgets without an event loop.
    void fullDialogLooks() {
        QFETCH(bool, canContinue);
        CrashDialog dialog(record(canContinue));
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("rozpakuj"));
        QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(child<QLabel>(&dialog, "MessageLabel")->text(),
                 QStringLiteral("Wystąpił błąd podczas pracy aplikacji."));
        QVERIFY(!child<QLabel>(&dialog, "ErrorIcon")->pixmap().isNull());
        // Top to bottom, in the fixed order, each with an image.
        QList<QPushButton*> shown;
        // findChildren also returns hidden buttons, such as those not shown in the compact layout,
        // so only visible ones count.
        for (auto* b : dialog.findChildren<QPushButton*>())
            if (b->isVisible())
                shown << b;
        // Sorting by y turns the vertical layout into reading order; the comparison of captions
        // then checks both which buttons are shown and their order.
        std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        QStringList captions;
        for (auto* b : shown) {
            captions << b->text();
            QVERIFY(!b->icon().isNull());
        }
        QCOMPARE(captions,
                 (QStringList{"wyślij raport", "pokaż raport błędu", "kontynuuj aplikację",
                              "restartuj aplikację", "zamknij aplikację"}));
        QVERIFY(dialog.button(CrashButton::Send)->isDefault());
        // Continue stays in the dialog when the program cannot go on, only disabled; the expected
        // list of captions above is the same in both rows.
        QCOMPARE(dialog.button(CrashButton::Continue)->isEnabled(), canContinue);
        // The report pane starts hidden; only Show report and a reopening with setExpanded(true)
        // bring it out.
        QVERIFY(!dialog.findChild<QTabWidget*>()->isVisible());
    }

    // The choice is kept as an int and cast back with CrashDialogChoice(choice); the expected
    // result follows canContinue alone, e.g. false gives Close whether Escape or the close button
    // ends it.
    void escapeAndTheCloseButton_data() {
        QTest::addColumn<bool>("canContinue");
        QTest::addColumn<bool>("closeButton");
        QTest::addColumn<int>("choice");
        using C = CrashDialogChoice;
        QTest::newRow("Escape, goes on") << true << false << int(C::Continue);
        QTest::newRow("Escape, cannot go on") << false << false << int(C::Close);
        QTest::newRow("close button, goes on") << true << true << int(C::Continue);
        QTest::newRow("close button, cannot go on") << false << true << int(C::Close);
    }
    void escapeAndTheCloseButton() {
        QFETCH(bool, canContinue);
        QFETCH(bool, closeButton);
        QFETCH(int, choice);
        CrashDialog dialog(record(canContinue));
        // A zero-delay single shot runs only after exec() has started its loop; run before it, the
        // close or Escape would reach a dialog not yet executing.
        QTimer::singleShot(0, &dialog, [&] {
            if (closeButton)
                dialog.close();
            else
                QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QCOMPARE(dialog.exec(), CrashDialog::choiceCode(CrashDialogChoice(choice)));
    }

    // Enter presses the focused button; the default one (send) answers it
    // only while no other button has the focus.
    void enterPressesTheFocusedButton_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("sends");
        using B = CrashButton;
        // Send leaves the dialog open, so the send row ends through the Escape in the step below,
        // which with record(true) returns the Continue code.
        const int left = CrashDialog::choiceCode(CrashDialogChoice::Continue); // by Escape
        QTest::newRow("send") << int(B::Send) << left << 1;
        QTest::newRow("show report") << int(B::ShowReport) << CrashDialog::ShowReportCode << 0;
        QTest::newRow("continue") << int(B::Continue)
                                  << CrashDialog::choiceCode(CrashDialogChoice::Continue) << 0;
        QTest::newRow("restart") << int(B::Restart)
                                 << CrashDialog::choiceCode(CrashDialogChoice::Restart) << 0;
        QTest::newRow("close") << int(B::Close) << CrashDialog::choiceCode(CrashDialogChoice::Close)
                               << 0;
    }
    void enterPressesTheFocusedButton() {
        QFETCH(int, button);
        QFETCH(int, code);
        QFETCH(int, sends);
        CrashDialog dialog(record(true));
        int sent = 0;
        // The connection counts sendRequested; only the send row expects 1, showing that Enter on
        // another focused button did not also trigger the default one.
        connect(&dialog, &CrashDialog::sendRequested, &dialog, [&] { ++sent; });
        whenShown<CrashDialog>([&](CrashDialog* d) {
            QPushButton* focused = d->button(CrashButton(button));
            // TabFocusReason gives the button focus as keyboard navigation would, which is what
            // decides that Enter goes to it rather than to the default Send button.
            focused->setFocus(Qt::TabFocusReason);
            QTest::keyClick(focused, Qt::Key_Return);
            // Send leaves the dialog open: Escape ends it.
            if (d->isVisible())
                QTest::keyClick(d, Qt::Key_Escape);
        });
        QCOMPARE(dialog.exec(), code);
        QCOMPARE(sent, sends);
        // Only the show-report row goes on; the others have already checked their code and the
        // send count.
        if (code != CrashDialog::ShowReportCode)
            return;
        // Reopened with the pane, the button gone: the focus is back on the
        // default button, not passed on to restart.
        dialog.setExpanded(true);
        QWidget* focus = nullptr;
        whenShown<CrashDialog>([&](CrashDialog* d) {
            // The focus is read before reject(), while the reopened dialog is still the active
            // window.
            focus = QApplication::focusWidget();
            d->reject();
        });
        dialog.exec();
        // In the expanded dialog the Show report button is hidden, so the focus it had must land
        // on Send rather than on the next button in the chain.
        QCOMPARE(focus, dialog.button(CrashButton::Send));
    }

    // In the send assistant too: a focused "Anuluj" cancels and a focused
    // "Pomiń" skips, instead of "Kontynuuj" taking their Enter.
    void enterInTheAssistantPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("stays");
        QTest::addColumn<int>("page");
        QTest::newRow("cancel") << QStringLiteral("CancelButton") << false << 0;
        // From the details page: the contact page cannot be skipped.
        QTest::newRow("skip") << QStringLiteral("SkipButton") << true << 2;
    }
    // The assistant gets the same title and pages the full dialog would give it, an empty
    // screenshot and a temporary folder, so the row names refer to its real buttons.
    void enterInTheAssistantPressesTheFocusedButton() {
        QFETCH(QString, focus);
        QFETCH(bool, stays);
        QFETCH(int, page);
        QTemporaryDir folder;
        const CrashDialogRecord r = record(true);
        AssistantState state;
        SendAssistant assistant(r.assistantTitle, r.assistantPages, state, QImage(), folder.path());
        bool visible = false;
        int current = -1;
        whenShown<SendAssistant>([&](SendAssistant* a) {
            child<QLineEdit>(a, "EmailEdit")->setText(QStringLiteral("jan@example.pl"));
            // The email set just before makes Continue usable, so one click moves from the contact
            // page (index 0) to the details page (index 1), where Skip is enabled; skipping then
            // lands on index 2.
            if (stays)
                child<QPushButton>(a, "ContinueButton")->click();
            auto* button = a->findChild<QPushButton*>(focus);
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Return);
            // Visibility and page are read right after Return, before the reject() below ends the
            // run in both rows.
            visible = a->isVisible();
            current = a->findChild<QStackedWidget*>()->currentIndex();
            a->reject();
        });
        // Rejected is expected in both rows: Cancel rejects by itself, and in the skip row it is
        // the step's reject() that ends exec().
        QCOMPARE(assistant.exec(), int(QDialog::Rejected));
        QCOMPARE(visible, stays);
        if (stays)
            QCOMPARE(current, page);
    }

    void showReportReopensWithThePane() {
        CrashDialog dialog(record(true));
        QTimer::singleShot(0, &dialog, [&] { dialog.button(CrashButton::ShowReport)->click(); });
        // Show report ends the compact run with its own code, not a choice; the caller is expected
        // to reopen the same dialog with the pane.
        QCOMPARE(dialog.exec(), CrashDialog::ShowReportCode);

        CrashDialogRecord pending = record(true);
        // While the report is still being completed, pendingTabs gives all eight tabs with a
        // placeholder text in each, e.g. tab 2 (modules) below.
        pending.tabs = CrashDialogRecord::pendingTabs(
            CrashReportBuilder::optionsFrom(settings_, QStringLiteral("1.0")), false);
        dialog.setRecord(pending);
        dialog.setExpanded(true);
        dialog.show();
        auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("ReportTabs"));
        QVERIFY(tabs->isVisible());
        QVERIFY(!dialog.button(CrashButton::ShowReport)->isVisible());
        QVERIFY(dialog.isSizeGripEnabled());
        // The expanded dialog becomes resizable, with a size grip and a maximum width well beyond
        // the compact one.
        QVERIFY(dialog.maximumWidth() > 2000);
        QCOMPARE(tabTitles(tabs), (QStringList{"general", "call stack", "modules", "processes",
                                               "hardware", "cpu regs", "stack dump", "disasm"}));
        auto* modules = qobject_cast<QPlainTextEdit*>(tabs->widget(2));
        QCOMPARE(modules->toPlainText(), QStringLiteral(">> will be calculated soon"));

        // The report becomes ready: the pane fills in.
        CrashDialogRecord ready = record(true);
        ready.reportComplete = true;
        ready.tabs = CrashDialogRecord::tabsFor(
            sampleReport(), CrashReportBuilder::optionsFrom(settings_, QStringLiteral("1.0")));
        // A complete record replaces the tab set: only tabs backed by the sample report stay, so
        // index 2 now holds the cpu registers text instead of modules.
        dialog.setRecord(ready);
        QCOMPARE(tabTitles(tabs), (QStringList{"general", "call stack", "cpu regs"}));
        QCOMPARE(qobject_cast<QPlainTextEdit*>(tabs->widget(2))->toPlainText(),
                 QStringLiteral("rax=0"));
    }

    // Ctrl+C: the message while the pane is closed, the report once it is shown.
    void copyGivesTheMessageThenTheReport() {
        // The report is set up front, so nothing has to be waited for and Ctrl+C in the enlarged
        // dialog copies at once.
        auto crash = std::make_shared<CrashHandling>();
        crash->setReport(sampleReport());
        int sends = 0;
        auto s = session(crash, &sends);
        QStringList copied;
        whenShown<CrashDialog>([&](CrashDialog* dialog) {
            QTest::keyClick(dialog, Qt::Key_C, Qt::ControlModifier);
            copied << QGuiApplication::clipboard()->text();
            // Show report ends the compact run inside runFullDialog; the nested wait, armed after
            // this click, catches the dialog shown next with the pane.
            dialog->button(CrashButton::ShowReport)->click();
            whenShown<CrashDialog>([&](CrashDialog* enlarged) {
                QTest::keyClick(enlarged, Qt::Key_C, Qt::ControlModifier);
                copied << QGuiApplication::clipboard()->text();
                enlarged->button(CrashButton::Restart)->click();
            });
        });
        // runFullDialog handles the show-report round trip itself and returns only the final
        // choice, Restart here.
        QCOMPARE(CrashReporterWidgets::runFullDialog(*s), CrashDialogChoice::Restart);
        // The compact dialog copies only the message given to record(); the enlarged one copies
        // the whole report as ReportText::render writes it.
        QCOMPARE(copied, (QStringList{QStringLiteral("Nie można wczytać biblioteki"),
                                      ReportText::render(sampleReport())}));
        QCOMPARE(sends, 0);
    }

    // The enlarged pane fills in as each part of the report becomes ready,
    // told by the completing side (from another thread), not when all is done.
    void paneFillsInPartByPart() {
        auto crash = std::make_shared<CrashHandling>();
        std::promise<Report> whole;
        // The shared future stands for the whole report still being built; until it is set, the
        // pane can only show what setPartialReport supplies.
        crash->setCompleting(whole.get_future().share());
        int sends = 0;
        auto s = session(crash, &sends);
        Report header;
        header.fields = sampleReport().fields;
        Report withStacks = header;
        withStacks.sections = sampleReport().sections;
        // Each update is made on a fresh thread and joined, so the call has returned before the
        // GUI thread waits; qWaitFor below then spins the event loop so the update can reach the
        // pane.
        const auto tellFromAnotherThread = [&](const Report& soFar) {
            std::thread([&crash, soFar] { crash->setPartialReport(soFar); }).join();
        };
        QStringList seen;
        whenShown<CrashDialog>([&](CrashDialog* dialog) {
            dialog->button(CrashButton::ShowReport)->click();
            whenShown<CrashDialog>([&](CrashDialog* enlarged) {
                auto* tabs = enlarged->findChild<QTabWidget*>(QStringLiteral("ReportTabs"));
                const auto text = [tabs](int index) {
                    auto* view = qobject_cast<QPlainTextEdit*>(tabs->widget(index));
                    // A tab that is no plain-text view is taken for the field view; the general
                    // tab turns into it once fields arrive.
                    return view ? view->toPlainText() : QStringLiteral("(fields)");
                };
                // Indices 0, 1 and 5 are general, call stack and cpu regs in the eight-tab pending
                // layout, e.g. after the header only the first part changes:
                // "(fields)|pending|pending".
                const auto state = [&] { return text(0) + u'|' + text(1) + u'|' + text(5); };
                seen << state();
                tellFromAnotherThread(header);
                (void)QTest::qWaitFor([&] { return text(0) == u"(fields)"; }, 5000);
                seen << state();
                tellFromAnotherThread(withStacks);
                (void)QTest::qWaitFor([&] { return text(1) != u">> will be calculated soon"; },
                                      5000);
                // With the sections in, both tab 1 and tab 5 fill in while the pane still has
                // eight tabs; the tab set shrinks only once the whole report exists.
                seen << state();
                whole.set_value(sampleReport());
                // Setting the promise alone does not update the pane; notifyProgress, also from
                // another thread, tells the pane the completion has moved on.
                std::thread([&crash] { crash->notifyProgress(); }).join();
                (void)QTest::qWaitFor([&] { return tabs->count() == 3; }, 5000);
                seen << tabTitles(tabs).join(u',');
                enlarged->button(CrashButton::Close)->click();
            });
        });
        QCOMPARE(CrashReporterWidgets::runFullDialog(*s), CrashDialogChoice::Close);
        const QString pending = QStringLiteral(">> will be calculated soon");
        QCOMPARE(seen, (QStringList{pending + u'|' + pending + u'|' + pending,
                                    QStringLiteral("(fields)|") + pending + u'|' + pending,
                                    QStringLiteral("(fields)|#0 TForm1::TForm1|rax=0"),
                                    QStringLiteral("general,call stack,cpu regs")}));
    }

    // The complete report is needed while it is still being completed: the
    // please-wait box stands until it is ready, then the copy is made.
    void pleaseWaitWhileTheReportCompletes() {
        // The worker builds the report through the given callback, which blocks until go is set,
        // so the report stays incomplete until the please-wait box has been seen.
        CompletionWorker worker;
        auto crash = std::make_shared<CrashHandling>();
        std::promise<void> go;
        std::shared_future<void> released = go.get_future().share();
        worker.complete(crash, [released](const ReportBuilder::Progress&) {
            released.wait();
            return sampleReport();
        });
        int sends = 0;
        auto s = session(crash, &sends);
        QString waitTitle, waitText, copied;
        whenShown<CrashDialog>([&](CrashDialog* dialog) {
            dialog->button(CrashButton::ShowReport)->click();
            whenShown<CrashDialog>([&](CrashDialog* enlarged) {
                auto* tabs = enlarged->findChild<QTabWidget*>(QStringLiteral("ReportTabs"));
                QCOMPARE(qobject_cast<QPlainTextEdit*>(tabs->widget(1))->toPlainText(),
                         QStringLiteral(">> will be calculated soon"));
                // Armed before Ctrl+C, because the copy opens the box modally and blocks this step
                // until it closes; releasing the builder lets the report finish and the box go
                // away.
                whenShown<QDialog>([&](QDialog* box) {
                    if (box->objectName() != u"PleaseWaitBox")
                        return;
                    waitTitle = box->windowTitle();
                    waitText = box->findChild<QLabel*>()->text();
                    go.set_value();
                });
                QTest::keyClick(enlarged, Qt::Key_C, Qt::ControlModifier);
                // The clipboard is read after keyClick returns, which happens only once the box
                // has closed and the complete report was copied.
                copied = QGuiApplication::clipboard()->text();
                enlarged->button(CrashButton::Close)->click();
            });
        });
        QCOMPARE(CrashReporterWidgets::runFullDialog(*s), CrashDialogChoice::Close);
        // Title and text are captured in the box step, since the box is gone by the time the full
        // dialog returns.
        QCOMPARE(waitTitle, QStringLiteral("Informacje"));
        QCOMPARE(waitText, QStringLiteral("Proszę czekać ..."));
        QCOMPARE(copied, ReportText::render(sampleReport()));
    }

    // "Anuluj" sends nothing and leaves the dialog; a second run opens with
    // what was typed; finishing sends once with the entries of the pages left
    // through "Kontynuuj".
    void assistantFromTheDialog() {
        // The session wraps one CrashHandling for both assistant runs, which is where the first
        // run's typed name is expected to survive the cancel.
        auto crash = std::make_shared<CrashHandling>();
        crash->setReport(sampleReport());
        int sends = 0;
        auto s = session(crash, &sends);
        bool dialogStayed = false;
        whenShown<CrashDialog>([&](CrashDialog* dialog) {
            // Armed before the Send click because the assistant runs modally inside it; the click
            // returns only once the assistant has closed.
            whenShown<SendAssistant>([&](SendAssistant* assistant) {
                QCOMPARE(assistant->windowTitle(), QStringLiteral("Asystent wysyłania"));
                child<QLineEdit>(assistant, "NameEdit")->setText(QStringLiteral("Jan Kowalski"));
                child<QPushButton>(assistant, "CancelButton")->click();
            });
            dialog->button(CrashButton::Send)->click();
            // Read right after the cancelled assistant closes: the full dialog must still be up
            // and nothing sent.
            dialogStayed = dialog->isVisible() && sends == 0;
            whenShown<SendAssistant>([&](SendAssistant* assistant) {
                QCOMPARE(child<QLineEdit>(assistant, "NameEdit")->text(),
                         QStringLiteral("Jan Kowalski"));
                child<QLineEdit>(assistant, "EmailEdit")->setText(QStringLiteral("jan@example.pl"));
                auto* next = child<QPushButton>(assistant, "ContinueButton");
                next->click(); // contact
                child<QPlainTextEdit>(assistant, "DetailsMemo")
                    ->setPlainText(QStringLiteral("wczytywałem archiwum"));
                next->click(); // details
                child<QCheckBox>(assistant, "AttachCheck")->setChecked(false);
                // On the last page Continue finishes; the send counter and the handling's entries
                // are checked only after the full dialog returns.
                next->click(); // screenshot: finish
            });
            dialog->button(CrashButton::Send)->click();
            dialog->button(CrashButton::Continue)->click();
        });
        QCOMPARE(CrashReporterWidgets::runFullDialog(*s), CrashDialogChoice::Continue);
        QVERIFY(dialogStayed);
        QCOMPARE(sends, 1);
        // The entries come from the handling the session shared, not from the assistant, which has
        // already been destroyed.
        const AssistantEntries entries = crash->assistantEntries();
        QCOMPARE(entries.contactName, QStringLiteral("Jan Kowalski"));
        QCOMPARE(entries.contactEmail, QStringLiteral("jan@example.pl"));
        QCOMPARE(entries.details, QStringLiteral("wczytywałem archiwum"));
        QVERIFY(!crash->attachScreenshot());
        // The report text is expected to carry the contact and details sections once the assistant
        // has finished.
        const QString text = *crash->currentText();
        QVERIFY(text.contains(u"E-mail do kontaktów"));
        QVERIFY(text.contains(u"szczegóły błędu:"));
    }

    // The program went away while the user was typing in the assistant: the
    // report written then keeps what was typed, the page not yet left too.
    void reportWrittenUnderTheAssistantKeepsWhatWasTyped() {
        QTemporaryDir folder;
        CrashReporter::Effects effects;
        // Unlike the fixture's reporter, this one runs the real full dialog when handle() is
        // called, and writes its report into the temporary executable folder.
        effects.fullDialog = [](CrashSession& session) {
            return CrashReporterWidgets::runFullDialog(session);
        };
        CrashReporter::Setup setup;
        setup.appFileName = QStringLiteral("rozpakuj");
        setup.executableFolder = folder.path();
        CrashReporter reporter(settings_, effects, setup);
        bool written = false;
        whenShown<CrashDialog>([&](CrashDialog* dialog) {
            whenShown<SendAssistant>([&](SendAssistant* assistant) {
                child<QLineEdit>(assistant, "EmailEdit")->setText(QStringLiteral("jan@example.pl"));
                child<QPushButton>(assistant, "ContinueButton")->click();
                child<QPlainTextEdit>(assistant, "DetailsMemo")
                    ->setPlainText(QStringLiteral("zamykałem okno"));
                // The details page has not been left yet; keepTypedValues is expected to take the
                // memo's text into what writeShownReport writes.
                CrashReporterWidgets::keepTypedValues();
                written = reporter.writeShownReport();
                child<QPushButton>(assistant, "CancelButton")->click();
            });
            dialog->button(CrashButton::Send)->click();
            dialog->button(CrashButton::Continue)->click();
        });
        // handle() runs the whole full dialog modally, so the waits armed above drive it; the
        // exception only gives it something to report.
        try {
            throw rozpakuj::Exception(QStringLiteral("Błąd pod asystentem"));
        } catch (...) {
            reporter.handle(std::current_exception(), true);
        }
        QVERIFY(written);
        QFile file(folder.filePath(QStringLiteral("raport_bledu.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(u"jan@example.pl") && text.contains(u"szczegóły błędu:") &&
                     text.contains(u"zamykałem okno"),
                 qPrintable(text));
        // Written once: leaving the dialog afterwards adds nothing.
        QCOMPARE(text.count(u"date/time"), 1);
    }

    // Empty is refused but not marked invalid, while any non-empty address that fails the check is
    // both refused and marked; only the last row is accepted.
    void emailIsRequiredAndPlausible_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("markedInvalid");
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("no at sign") << "jan" << false << true;
        QTest::newRow("nothing after @") << "jan@" << false << true;
        QTest::newRow("undotted domain") << "jan@example" << false << true;
        QTest::newRow("blank inside") << "jan kowalski@example.pl" << false << true;
        QTest::newRow("two @") << "a@b@example.pl" << false << true;
        QTest::newRow("plausible") << "jan.kowalski@poczta.example.pl" << true << false;
    }
    // A single contact page is enough; keyClicks types character by character, so the check runs
    // after each edit as it would while typing.
    void emailIsRequiredAndPlausible() {
        QFETCH(QString, email);
        QFETCH(bool, accepted);
        QFETCH(bool, markedInvalid);
        AssistantState state;
        SendAssistant assistant(QStringLiteral("Asystent wysyłania"),
                                {QStringLiteral("ContactForm")}, state, {}, {});
        assistant.show();
        QCOMPARE(child<QLabel>(&assistant, "Heading")->text(),
                 QStringLiteral("Informacje kontaktowe"));
        // The contact page cannot be skipped, even with the email still empty.
        QVERIFY(!child<QPushButton>(&assistant, "SkipButton")->isEnabled());
        auto* edit = child<QLineEdit>(&assistant, "EmailEdit");
        QTest::keyClicks(edit, email);
        QCOMPARE(child<QPushButton>(&assistant, "ContinueButton")->isEnabled(), accepted);
        // The dynamic property "invalid" is what marks the field, read here as a bool.
        QCOMPARE(edit->property("invalid").toBool(), markedInvalid);
    }

    // The first assistant is never shown: clicking Continue on its single page finishes it
    // directly, and the checked MemCheck stores the contact.
    void rememberAndForget() {
        {
            AssistantState state;
            SendAssistant assistant(QStringLiteral("A"), {QStringLiteral("ContactForm")}, state, {},
                                    {});
            child<QLineEdit>(&assistant, "NameEdit")->setText(QStringLiteral("Anna Nowak"));
            child<QLineEdit>(&assistant, "EmailEdit")->setText(QStringLiteral("anna@example.pl"));
            child<QCheckBox>(&assistant, "MemCheck")->setChecked(true);
            child<QPushButton>(&assistant, "ContinueButton")->click();
            // Accepted is the result of the one-page assistant finishing, not of a dialog loop.
            QCOMPARE(assistant.result(), QDialog::Accepted);
        }
        const auto remembered = ContactMemory::load();
        QVERIFY(remembered.has_value());
        QCOMPARE(remembered->name, QStringLiteral("Anna Nowak"));
        QCOMPARE(remembered->email, QStringLiteral("anna@example.pl"));
        {
            // A new report: the remembered values come back, "Kontynuuj" has the focus.
            AssistantState state;
            SendAssistant assistant(QStringLiteral("A"), {QStringLiteral("ContactForm")}, state, {},
                                    {});
            assistant.show();
            QCOMPARE(child<QLineEdit>(&assistant, "NameEdit")->text(),
                     QStringLiteral("Anna Nowak"));
            QCOMPARE(child<QLineEdit>(&assistant, "EmailEdit")->text(),
                     QStringLiteral("anna@example.pl"));
            QVERIFY(child<QCheckBox>(&assistant, "MemCheck")->isChecked());
            QCOMPARE(assistant.focusWidget(), child<QPushButton>(&assistant, "ContinueButton"));
            child<QCheckBox>(&assistant, "MemCheck")->setChecked(false);
            child<QPushButton>(&assistant, "ContinueButton")->click();
        }
        // Finishing with MemCheck cleared removes what was remembered, so load() returns nothing.
        QVERIFY(!ContactMemory::load().has_value());
    }

    void skippedPageAddsNothing() {
        AssistantState state;
        SendAssistant assistant(QStringLiteral("A"),
                                {QStringLiteral("DetailsForm"), QStringLiteral("ScrShotForm")},
                                state, {}, {});
        assistant.show();
        QCOMPARE(child<QLabel>(&assistant, "Heading")->text(), QStringLiteral("Szczegóły błędu"));
        auto* memo = child<QPlainTextEdit>(&assistant, "DetailsMemo");
        // The memo is at least nine text lines tall, measured with its own font's line spacing.
        QVERIFY(memo->height() >= 9 * memo->fontMetrics().lineSpacing());
        auto* next = child<QPushButton>(&assistant, "ContinueButton");
        QVERIFY(!next->isEnabled()); // required
        memo->setPlainText(QStringLiteral("nic szczególnego"));
        QVERIFY(next->isEnabled());
        // Skip leaves the details page without taking its text into the outcome, though Continue
        // was already enabled.
        child<QPushButton>(&assistant, "SkipButton")->click();
        QCOMPARE(child<QLabel>(&assistant, "Heading")->text(),
                 QStringLiteral("Konfiguracja zrzutu ekranu"));
        // The screenshot page is the last one here, so Skip is disabled and Continue has the
        // focus.
        QVERIFY(!child<QPushButton>(&assistant, "SkipButton")->isEnabled());
        QCOMPARE(assistant.focusWidget(), next);
        QVERIFY(child<QCheckBox>(&assistant, "AttachCheck")->isChecked());
        next->click();
        QCOMPARE(assistant.result(), QDialog::Accepted);
        // A skipped page adds nothing to the outcome, while the shared AssistantState still holds
        // the text for the next run.
        QVERIFY(assistant.outcome().entries.details.isEmpty());
        // Kept for a second run all the same.
        QCOMPARE(state.details, QStringLiteral("nic szczególnego"));
    }

    void screenshotEditedOutsideComesBack() {
        QTemporaryDir folder;
        QImage shot(40, 30, QImage::Format_RGB32);
        shot.fill(Qt::white);
        QStringList opened;
        bool editorStarts = true;
        AssistantState state;
        SendAssistant assistant(QStringLiteral("A"), {QStringLiteral("ScrShotForm")}, state, shot,
                                folder.path(), [&](const QString& path, const auto&) {
                                    opened << path;
                                    return editorStarts;
                                });
        assistant.show();
        auto* thumbnail = child<QLabel>(&assistant, "ScrShotImg");
        const QString file = folder.filePath(QStringLiteral("screenShot.bmp"));

        // A failed start still writes and passes the file, but nothing watches it afterwards.
        editorStarts = false; // no editor: a beep, nothing watched
        QTest::mouseClick(thumbnail, Qt::LeftButton);
        QCOMPARE(opened, QStringList{file});

        editorStarts = true;
        QTest::mouseClick(thumbnail, Qt::LeftButton);
        QCOMPARE(opened.size(), 2);
        // After a successful start the screenshot is on disk as a BMP of the original 40 by 30
        // size.
        QImage written(file, "BMP");
        QCOMPARE(written.size(), shot.size());
        // The user paints it red and saves.
        QImage edited(40, 30, QImage::Format_RGB32);
        edited.fill(Qt::red);
        QVERIFY(edited.save(file, "BMP"));
        QFile touched(file);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        // The modification time is moved five seconds ahead so the saved file counts as changed
        // even where file times are coarse.
        QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                    QFileDevice::FileModificationTime));
        touched.close();
        auto* form = assistant.findChild<ScrShotForm*>();
        // The form picks up the edited file within two seconds; the thumbnail follows it.
        QTRY_COMPARE_WITH_TIMEOUT(form->screenshot().pixelColor(0, 0), QColor(Qt::red), 2000);
        QCOMPARE(thumbnail->pixmap().toImage().pixelColor(10, 10), QColor(Qt::red));

        child<QPushButton>(&assistant, "ContinueButton")->click();
        // Finishing takes the edited image into the outcome, still to be attached.
        QCOMPARE(assistant.outcome().screenshot.pixelColor(0, 0), QColor(Qt::red));
        QVERIFY(assistant.outcome().attachScreenshot);
        QVERIFY(!QFile::exists(file)); // deleted when the page closed
    }
};

// Q_OBJECT in a .cpp file needs the generated moc file included after the class, as the line below
// does.
QTEST_MAIN(TestCrashDialogs)
#include "tst_crashdialogs.moc"

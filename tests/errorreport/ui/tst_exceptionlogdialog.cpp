/*
 * Drives ExceptionLogDialog::exec through its classic and detailed modal dialogs and checks what
 * they show and return. The tests cover the dialog texts, when the terminate check box is visible,
 * the choice for each way of leaving, and how the details link opens the detailed dialog,
 * including when the report completes late. They also cover how Enter depends on focus and the
 * placement on the active window's monitor. ModalDriver runs a polling timer inside exec's event
 * loop and hands each expected dialog, matched by object name and in order, to a step. The helpers
 * below simulate keys and clicks on named children. main gives the headless platform two screens.
 */
#include "SkipForWant.h"
#include "settings/ExceptionLogSettings.h"
#include "ui/ExceptionLogDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

using namespace rozpakuj::errorreport;

namespace rozpakuj::errorreport {
// Lets QCOMPARE print choice values when a check fails; QTest frees the returned string with
// delete[], which is why each branch returns a qstrdup copy.
char* toString(ExceptionLogChoice c) {
    switch (c) {
    case ExceptionLogChoice::Send:
        return qstrdup("Send");
    case ExceptionLogChoice::DontSend:
        return qstrdup("DontSend");
    case ExceptionLogChoice::Escape:
        return qstrdup("Escape");
    }
    // Reached only for a value outside the three enumerators.
    return qstrdup("?");
}
} // namespace rozpakuj::errorreport

namespace {

// The object names the dialogs carry; ModalDriver matches the active modal dialog against them.
const auto ClassicName = QStringLiteral("ExceptionLogClassicDialog");
const auto DetailedName = QStringLiteral("ExceptionLogDetailedDialog");

enum class Leave { EnterInMessageField, DontSendButton, EscapeKey, CloseBox };

// Hands the modal dialog called `name` to `act` once it is up. A dialog that
// never comes is noted and whatever modal dialog stands is rejected, so a
// fault fails the test instead of hanging it.
class ModalDriver {
public:
    // Steps are kept in the order given and run one per matching dialog, in that order.
    void when(const QString& name, std::function<void(QDialog*)> act) {
        steps_.push_back({name, std::move(act)});
    }
    ExceptionLogDialogResult run(const ExceptionLogSettings& settings,
                                 const ExceptionLogDialogInput& input) {
        // The timer has to be started before exec, because exec blocks in its own event loop, and
        // the timer's ticks are what drive the steps.
        QTimer timer;
        timer.setInterval(10);
        // Counts ticks since the last match; at 10 ms a tick, 1000 ticks give about ten seconds
        // before the driver gives up.
        int polls = 0;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Only the step that is next may fire, and only on a visible dialog with its name; any
            // other dialog just ages the counter.
            if (next_ < steps_.size() && dialog && dialog->isVisible() &&
                dialog->objectName() == steps_[next_].name) {
                // Reset on each match, so every step gets a full timeout of its own.
                polls = 0;
                steps_[next_++].act(dialog);
                return;
            }
            // Nothing is rejected while no modal dialog is up. After the timeout, the name of the
            // step still waited for is recorded (or a note if all steps ran), and the standing
            // dialog is rejected so that exec returns.
            if (++polls > 1000 && dialog) {
                if (next_ < steps_.size())
                    missed_ = steps_[next_].name;
                else
                    missed_ = QStringLiteral("no dialog after the last step");
                dialog->reject();
            }
        });
        timer.start();
        // The timer is local, so polling stops as soon as exec returns.
        return ExceptionLogDialog::exec(settings, input);
    }
    // False when a step never ran or when a timeout rejected a dialog, even after all steps had
    // run.
    [[nodiscard]] bool allStepsRan() const { return next_ == steps_.size() && missed_.isEmpty(); }
    [[nodiscard]] QString missed() const { return missed_; }

private:
    struct Step {
        QString name;
        std::function<void(QDialog*)> act;
    };
    std::vector<Step> steps_;
    size_t next_ = 0;
    QString missed_;
};

template <typename T> T* child(QDialog* dialog, const QString& name) {
    // findChild searches all descendants and gives null when no child has that name.
    return dialog->findChild<T*>(name);
}

void leave(QDialog* dialog, Leave how) {
    switch (how) {
    case Leave::EnterInMessageField: {
        // Enter where no button has focus: only the default button may answer.
        auto* field = child<QPlainTextEdit>(dialog, QStringLiteral("MessageField"));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        break;
    }
    case Leave::DontSendButton:
        // A real mouse click, so the button's own clicked handling decides the choice.
        QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("DontSendButton")),
                          Qt::LeftButton);
        break;
    case Leave::EscapeKey:
        // The key goes to the dialog itself, as a press of Esc would, and QDialog rejects on it.
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    case Leave::CloseBox:
        // Same path as the window's close box; the choice tests expect Escape for it.
        dialog->close();
        break;
    }
}

// A click on the box itself: the check box spans the dialog's width, and a
// click beside its text does not toggle it.
void tick(QDialog* dialog) {
    // Asks the style for the indicator rectangle and clicks its centre, so the click lands where a
    // user ticks the box under any style.
    auto* box = child<QCheckBox>(dialog, QStringLiteral("TerminateCheck"));
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

// Enter where a user's Tab left the focus: the key goes to the focused item
// first, as from the keyboard, and on to the dialog when that item ignores it.
void enterOn(QDialog* dialog, const QString& focusName) {
    // The dialog must be the active window, otherwise the key press would not follow keyboard
    // focus.
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    auto* target = child<QWidget>(dialog, focusName);
    QVERIFY2(target, qPrintable(focusName));
    // Tab as the reason mimics keyboard focus; the comparison below proves that the widget really
    // took it.
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key_Return);
}

void clickDetailsLink(QDialog* dialog, const ExceptionLogSettings& settings) {
    auto* link = child<QLabel>(dialog, QStringLiteral("DetailsLink"));
    const QFontMetrics fm(link->font());
    // Aims at the middle of the action text, which is the anchor: the x position is the content's
    // left edge, plus the width of the lead and a space, plus half the action's width. With left
    // 2, lead plus space 100 and action 60, that gives x = 2 + 100 + 30 = 132. The point assumes
    // the link is laid out on one line starting at the left edge.
    const QString lead = settings.text(ExcLogText::DetailsLinkLead) + QLatin1Char(' ');
    const int x = link->contentsRect().left() + fm.horizontalAdvance(lead) +
                  fm.horizontalAdvance(settings.text(ExcLogText::DetailsLinkAction)) / 2;
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(x, link->contentsRect().center().y()));
}

Report sampleReport() {
    // Three fields, one of them a message of two lines, so the field list has to keep line breaks
    // in a value.
    Report r;
    r.fields = {{QStringLiteral("date/time"), QStringLiteral("2026-12-13, 09:30:01:123")},
                {QStringLiteral("exception class"), QStringLiteral("EFIBInterBaseError")},
                {QStringLiteral("exception message"), QStringLiteral("I/O error\nsecond line")}};
    return r;
}

} // namespace

Q_DECLARE_METATYPE(Leave)
Q_DECLARE_METATYPE(ExceptionLogChoice)

class TestExceptionLogDialog : public QObject {
    Q_OBJECT

    ExceptionLogSettings settings_;
    Report report_;

    QString t(ExcLogText n) const { return settings_.text(n); }

    // The report field takes a shared future, as the completing case replaces it with one;
    // readyReport supplies one for the full sample report.
    ExceptionLogDialogInput input(bool terminateBox) const {
        return {.message = QStringLiteral("Nie można otworzyć pliku „kopia.fbk”."),
                .showTerminateCheckBox = terminateBox,
                .report = readyReport(report_)};
    }

private Q_SLOTS:
    void initTestCase() {
        QString error;
        const auto loaded = ExceptionLogSettings::load(&error);
        // A settings load failure stops the whole test case and prints the loader's error.
        QVERIFY2(loaded, qPrintable(error));
        settings_ = *loaded;
        // Beeping in a headless test run helps nobody.
        settings_.errorSound = false;
        report_ = sampleReport();
        // Sections are titled with the settings' own texts, so the detailed dialog can find each
        // one by its title.
        report_.sections = {
            {t(ExcLogText::SectionCallStack),
             QStringLiteral("#0 Restorer::run at Restorer.cpp:42")},
            {t(ExcLogText::SectionModules), QStringLiteral("/usr/lib/libfbclient.so.2")},
            {t(ExcLogText::SectionAssembler), QStringLiteral("0x401000 mov eax, 1")},
            {t(ExcLogText::SectionCpuRegisters), QStringLiteral("RAX 0000000000000001")},
            {t(ExcLogText::SectionStackDump), QStringLiteral("7ffd0000: 01 02 03 04")},
        };
        // Processes is left out on purpose: a missing section shows a note.
    }

    void classicDialogShowsItsTexts() {
        struct Seen {
            QString caption, heading, message, invite1, invite2, linkPlain, send, dontSend;
            bool messageReadOnly = false, sendIsDefault = false, linkUnderlined = false;
            // leadUnderlined starts as true, so a link with no plain lead fragment fails the
            // check.
            bool leadUnderlined = true, bandWhite = false, bandOnTop = false, bitmap = false;
        } seen;
        ModalDriver driver;
        driver.when(ClassicName, [&](QDialog* d) {
            seen.caption = d->windowTitle();
            seen.heading = child<QLabel>(d, QStringLiteral("Heading"))->text();
            auto* field = child<QPlainTextEdit>(d, QStringLiteral("MessageField"));
            seen.message = field->toPlainText();
            seen.messageReadOnly = field->isReadOnly();
            seen.invite1 = child<QLabel>(d, QStringLiteral("InviteLine1"))->text();
            seen.invite2 = child<QLabel>(d, QStringLiteral("InviteLine2"))->text();
            auto* send = child<QPushButton>(d, QStringLiteral("SendButton"));
            seen.send = send->text();
            seen.sendIsDefault = send->isDefault();
            seen.dontSend = child<QPushButton>(d, QStringLiteral("DontSendButton"))->text();

            QTextDocument doc;
            // Parsing the label's HTML separates the anchor fragment from the plain lead, so their
            // underlining can be checked apart.
            doc.setHtml(child<QLabel>(d, QStringLiteral("DetailsLink"))->text());
            seen.linkPlain = doc.toPlainText();
            // Walks the fragments of the first text block only, which holds the whole link line.
            for (auto it = doc.begin().begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (f.isAnchor())
                    seen.linkUnderlined = f.fontUnderline();
                else
                    seen.leadUnderlined = f.fontUnderline();
            }

            auto* band = child<QWidget>(d, QStringLiteral("HeadingBand"));
            // The band counts as white only if it fills its own background; a white palette colour
            // alone would not be painted.
            seen.bandWhite = band->autoFillBackground() &&
                             band->palette().color(QPalette::Window) == QColor(Qt::white);
            seen.bandOnTop = band->geometry().top() == 0;
            seen.bitmap = !child<QLabel>(d, QStringLiteral("ErrorBitmap"))->pixmap().isNull();
            leave(d, Leave::EscapeKey);
        });
        const auto in = input(false);
        (void)driver.run(settings_, in);
        QVERIFY2(driver.allStepsRan(), qPrintable(driver.missed()));

        QCOMPARE(seen.caption, t(ExcLogText::ClassicCaption));
        QCOMPARE(seen.heading, t(ExcLogText::ClassicHeading));
        QCOMPARE(seen.message, in.message);
        QVERIFY(seen.messageReadOnly);
        QCOMPARE(seen.invite1, t(ExcLogText::InviteLine1));
        QCOMPARE(seen.invite2, t(ExcLogText::InviteLine2));
        QCOMPARE(seen.linkPlain, t(ExcLogText::DetailsLinkLead) + QLatin1Char(' ') +
                                     t(ExcLogText::DetailsLinkAction));
        QVERIFY(seen.linkUnderlined);
        QVERIFY(!seen.leadUnderlined);
        QCOMPARE(seen.send, t(ExcLogText::SendButton));
        QVERIFY(seen.sendIsDefault);
        QCOMPARE(seen.dontSend, t(ExcLogText::DontSendButton));
        QVERIFY(seen.bandWhite);
        QVERIFY(seen.bandOnTop);
        QVERIFY(seen.bitmap);
    }

    void terminateBoxOnlyWhenAsked_data() {
        QTest::addColumn<bool>("asked");
        QTest::newRow("errors 1 to 3: not asked") << false;
        QTest::newRow("from the 4th error: asked") << true;
    }
    void terminateBoxOnlyWhenAsked() {
        QFETCH(bool, asked);
        // Left unset when a dialog never came, and an unset optional compares unequal to either
        // bool.
        std::optional<bool> classicShown, detailedShown;
        QString text;
        ModalDriver driver;
        driver.when(ClassicName, [&](QDialog* d) {
            auto* box = child<QCheckBox>(d, QStringLiteral("TerminateCheck"));
            classicShown = box->isVisible();
            text = box->text();
            // Opening the details checks the same box again in the detailed dialog.
            clickDetailsLink(d, settings_);
        });
        driver.when(DetailedName, [&](QDialog* d) {
            detailedShown = child<QCheckBox>(d, QStringLiteral("TerminateCheck"))->isVisible();
            leave(d, Leave::EscapeKey);
        });
        (void)driver.run(settings_, input(asked));
        QVERIFY2(driver.allStepsRan(), qPrintable(driver.missed()));
        QCOMPARE(classicShown, asked);
        QCOMPARE(detailedShown, asked);
        QCOMPARE(text, t(ExcLogText::TerminateCheck));
    }

    // Each way of leaving either dialog, with and without the box ticked.
    void choices_data() {
        using C = ExceptionLogChoice;
        QTest::addColumn<bool>("detailed");
        QTest::addColumn<Leave>("how");
        QTest::addColumn<bool>("tickBox");
        QTest::addColumn<C>("expected");
        // Each row is made for both dialogs; the close box is tried only without a tick.
        for (const bool detailed : {false, true}) {
            const char* dialog = detailed ? "detailed" : "classic";
            QTest::addRow("%s, Enter: default button", dialog)
                << detailed << Leave::EnterInMessageField << false << C::Send;
            QTest::addRow("%s, Enter, box ticked", dialog)
                << detailed << Leave::EnterInMessageField << true << C::Send;
            QTest::addRow("%s, do-not-send button", dialog)
                << detailed << Leave::DontSendButton << false << C::DontSend;
            QTest::addRow("%s, do-not-send button, box ticked", dialog)
                << detailed << Leave::DontSendButton << true << C::DontSend;
            QTest::addRow("%s, Esc", dialog) << detailed << Leave::EscapeKey << false << C::Escape;
            QTest::addRow("%s, Esc, box ticked", dialog)
                << detailed << Leave::EscapeKey << true << C::Escape;
            QTest::addRow("%s, close box", dialog)
                << detailed << Leave::CloseBox << false << C::Escape;
        }
    }
    void choices() {
        QFETCH(bool, detailed);
        QFETCH(Leave, how);
        QFETCH(bool, tickBox);
        QFETCH(ExceptionLogChoice, expected);
        const auto answer = [&](QDialog* d) {
            // Ticks before leaving, so the result shows whether the tick survives every way out.
            if (tickBox)
                tick(d);
            leave(d, how);
        };
        ModalDriver driver;
        if (detailed) {
            // The detailed dialog is reached only through the classic dialog's link.
            driver.when(ClassicName, [&](QDialog* d) { clickDetailsLink(d, settings_); });
            driver.when(DetailedName, answer);
        } else {
            driver.when(ClassicName, answer);
        }
        const auto result = driver.run(settings_, input(true));
        QVERIFY2(driver.allStepsRan(), qPrintable(driver.missed()));
        QCOMPARE(result.choice, expected);
        // The ticked state is reported whatever the choice, Escape included.
        QCOMPARE(result.terminateTicked, tickBox);
    }

    void detailsLinkOpensTheDetailedDialog_data() {
        QTest::addColumn<bool>("completing");
        QTest::newRow("report complete") << false;
        // The dialog comes up before the report is complete; the details wait for it.
        QTest::newRow("report still completing") << true;
    }
    void detailsLinkOpensTheDetailedDialog() {
        QFETCH(bool, completing);
        auto in = input(true);
        std::promise<Report> completion;
        // Released when the classic dialog is destroyed; the completer thread waits on it before
        // completing the report.
        std::binary_semaphore classicClosed(0);
        std::thread completer;
        if (completing)
            in.report = completion.get_future().share();
        // A QPointer turns null when the dialog is deleted, so classicGone covers a dialog that
        // was deleted as well as one that was only hidden.
        QPointer<QDialog> classic;
        bool classicGone = false;
        QString caption, message, general;
        QStringList pageNames, headings, sectionTexts;
        QList<ReportField> listed;
        bool tickCarried = false;
        ModalDriver driver;
        driver.when(ClassicName, [&](QDialog* d) {
            classic = d;
            tick(d);
            // Completed only once the first dialog is gone: the report is
            // still missing when the details are asked for.
            if (completing) {
                connect(d, &QObject::destroyed, this, [&] { classicClosed.release(); });
                completer = std::thread([&] {
                    (void)classicClosed.try_acquire_for(std::chrono::seconds(30));
                    // Set even when the 30-second wait times out, so the detailed dialog never
                    // waits forever.
                    completion.set_value(report_);
                });
            }
            clickDetailsLink(d, settings_);
        });
        driver.when(DetailedName, [&](QDialog* d) {
            classicGone = !classic || !classic->isVisible();
            caption = d->windowTitle();
            message = child<QPlainTextEdit>(d, QStringLiteral("MessageField"))->toPlainText();
            tickCarried = child<QCheckBox>(d, QStringLiteral("TerminateCheck"))->isChecked();
            auto* pages = child<QTabWidget>(d, QStringLiteral("Pages"));
            for (int i = 0; i < pages->count(); ++i) {
                pageNames << pages->tabText(i);
                QWidget* page = pages->widget(i);
                headings << page->findChild<QLabel*>(QStringLiteral("PageHeading"))->text();
                // Pages without a section view are skipped here; the general page shows the field
                // list instead.
                if (auto* view = page->findChild<QPlainTextEdit*>(QStringLiteral("SectionView")))
                    sectionTexts << view->toPlainText();
            }
            auto* list = child<QTreeWidget>(d, QStringLiteral("FieldList"));
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                listed.push_back({list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1)});
            leave(d, Leave::DontSendButton);
        });
        const auto result = driver.run(settings_, in);
        // Joined before any check can return, because the thread captures locals by reference.
        if (completer.joinable())
            completer.join();
        QVERIFY2(driver.allStepsRan(), qPrintable(driver.missed()));

        QVERIFY(classicGone);
        QCOMPARE(caption, t(ExcLogText::DetailedCaption));
        QCOMPARE(message, in.message);
        QVERIFY(tickCarried);
        QCOMPARE(pageNames, (QStringList{t(ExcLogText::PageGeneral), t(ExcLogText::PageCallStack),
                                         t(ExcLogText::PageModules), t(ExcLogText::PageProcesses),
                                         t(ExcLogText::PageAssembler), t(ExcLogText::PageCpu)}));
        QCOMPARE(headings,
                 (QStringList{t(ExcLogText::HeadingGeneral), t(ExcLogText::HeadingCallStack),
                              t(ExcLogText::HeadingModules), t(ExcLogText::HeadingProcesses),
                              t(ExcLogText::HeadingAssembler), t(ExcLogText::HeadingCpu)}));
        QCOMPARE(listed, report_.fields);

        const auto sectionText = [&](ExcLogText title) { return report_.section(t(title))->text; };
        // Six pages, less the general page, leave five section views.
        QCOMPARE(sectionTexts.size(), 5);
        QCOMPARE(sectionTexts[0], sectionText(ExcLogText::SectionCallStack));
        QCOMPARE(sectionTexts[1], sectionText(ExcLogText::SectionModules));
        // The sample has no Processes section, so its page shows the missing-section note; the
        // next check makes sure the note is not empty, so this comparison cannot pass by matching
        // nothing.
        QCOMPARE(sectionTexts[2], t(ExcLogText::SectionMissing));
        QVERIFY(!t(ExcLogText::SectionMissing).isEmpty());
        QCOMPARE(sectionTexts[3], sectionText(ExcLogText::SectionAssembler));
        // Both CPU sections, each under its title, registers first.
        const QString& cpu = sectionTexts[4];
        const qsizetype registers = cpu.indexOf(sectionText(ExcLogText::SectionCpuRegisters));
        const qsizetype dump = cpu.indexOf(sectionText(ExcLogText::SectionStackDump));
        QVERIFY2(registers >= 0 && dump > registers, qPrintable(cpu));
        QVERIFY(cpu.contains(t(ExcLogText::SectionCpuRegisters)));
        QVERIFY(cpu.contains(t(ExcLogText::SectionStackDump)));

        QCOMPARE(result.choice, ExceptionLogChoice::DontSend);
        QVERIFY(result.terminateTicked);
    }

    // Enter presses the focused item; send answers it only while no other
    // button has the focus, so a declined report is never mailed.
    void enterPressesTheFocusedItem_data() {
        QTest::addColumn<bool>("detailed");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<ExceptionLogChoice>("expected");
        QTest::addColumn<bool>("detailsOpen");
        using C = ExceptionLogChoice;
        const auto send = QStringLiteral("SendButton");
        const auto dontSend = QStringLiteral("DontSendButton");
        const auto check = QStringLiteral("TerminateCheck");
        QTest::newRow("classic, send") << false << send << C::Send << false;
        QTest::newRow("classic, do-not-send") << false << dontSend << C::DontSend << false;
        // Focus on the check box leaves Enter to the default button, which is send.
        QTest::newRow("classic, check box: default button") << false << check << C::Send << false;
        // The link opens the details; they are then left with Esc.
        QTest::newRow("classic, details link")
            << false << QStringLiteral("DetailsLink") << C::Escape << true;
        QTest::newRow("detailed, send") << true << send << C::Send << false;
        QTest::newRow("detailed, do-not-send") << true << dontSend << C::DontSend << false;
        QTest::newRow("detailed, check box: default button") << true << check << C::Send << false;
    }
    void enterPressesTheFocusedItem() {
        QFETCH(bool, detailed);
        QFETCH(QString, focus);
        QFETCH(ExceptionLogChoice, expected);
        QFETCH(bool, detailsOpen);
        ModalDriver driver;
        if (detailed)
            driver.when(ClassicName, [&](QDialog* d) { clickDetailsLink(d, settings_); });
        // The step that presses Enter runs on whichever dialog the row names.
        driver.when(detailed ? DetailedName : ClassicName, [&](QDialog* d) { enterOn(d, focus); });
        if (detailsOpen)
            driver.when(DetailedName, [](QDialog* d) { leave(d, Leave::EscapeKey); });
        const auto result = driver.run(settings_, input(true));
        QVERIFY2(driver.allStepsRan(), qPrintable(driver.missed()));
        QCOMPARE(result.choice, expected);
    }

    void centredOnTheActiveWindowsMonitor_data() {
        QTest::addColumn<int>("screenIndex");
        QTest::newRow("first monitor") << 0;
        QTest::newRow("second monitor") << 1;
    }
    void centredOnTheActiveWindowsMonitor() {
        QFETCH(int, screenIndex);
        const QList<QScreen*> screens = QGuiApplication::screens();
        // The offscreen platform from main gives two screens; a real display may show fewer.
        if (screenIndex >= screens.size())
            ROZPAKUJ_SKIP_FOR_WANT(
                "this platform shows fewer monitors (two come with the offscreen platform)");
        const QRect area = screens[screenIndex]->availableGeometry();

        QWidget window;
        window.resize(300, 200);
        // Centres the 300 by 200 window on the chosen monitor's available area, so it sits on that
        // monitor.
        window.move(area.center() - QPoint(150, 100));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Proves the window really landed on the wanted monitor before the dialogs' placement is
        // judged against it.
        QCOMPARE(window.screen(), screens[screenIndex]);

        struct Placement {
            bool modal = false, onTop = false;
            QPoint centre;
        };
        Placement classic, detailed;
        const auto observe = [](QDialog* d, Placement& p) {
            // Both dialogs must block the whole application and stay above other windows.
            p.modal = d->windowModality() == Qt::ApplicationModal;
            p.onTop = d->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            p.centre = d->frameGeometry().center();
        };
        ModalDriver driver;
        driver.when(ClassicName, [&](QDialog* d) {
            observe(d, classic);
            clickDetailsLink(d, settings_);
        });
        driver.when(DetailedName, [&](QDialog* d) {
            observe(d, detailed);
            leave(d, Leave::EscapeKey);
        });
        (void)driver.run(settings_, input(false));
        QVERIFY2(driver.allStepsRan(), qPrintable(driver.missed()));

        for (const Placement* p : {&classic, &detailed}) {
            QVERIFY(p->modal);
            QVERIFY(p->onTop);
            // The frame the platform adds around the dialog may shift it a little.
            QVERIFY2((p->centre - area.center()).manhattanLength() <= 16,
                     qPrintable(QStringLiteral("centre %1,%2, monitor's centre %3,%4")
                                    .arg(p->centre.x())
                                    .arg(p->centre.y())
                                    .arg(area.center().x())
                                    .arg(area.center().y())));
        }
    }
};

// A hand-written main, so the platform can be changed before QApplication reads it.
int main(int argc, char** argv) {
    // Two monitors side by side, so that "the active window's monitor" is a
    // choice; only for the headless platform, a real display keeps its own.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM",
                "offscreen:configfile=" QT_TESTCASE_SOURCEDIR "/two-screens.json");
    QApplication app(argc, argv);
    TestExceptionLogDialog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_exceptionlogdialog.moc"

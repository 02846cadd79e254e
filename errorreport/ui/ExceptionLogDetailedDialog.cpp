/*
 * Builds the dialog that replaces the classic one. It shows the message, a tab widget of report
 * pages, the terminate box seeded with the classic dialog's tick, and the shared button row. The
 * General page lists report.fields in a two-column tree. The remaining five pages are driven by
 * the sectionPages table, and each renders report sections that are looked up by the text the
 * settings give for a title. A title whose text matches no section in the report shows the
 * SectionMissing text instead. The dialog ends through buttonRow's done codes or through Escape,
 * and terminateTicked reads the box afterwards.
 */
#include "ui/ExceptionLogDetailedDialog.h"

#include "ui/ExceptionLogDialogParts.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QList>

namespace rozpakuj::errorreport {

namespace parts = exceptionlogdialogparts;

namespace {

// The starting size; expandedTo raises it to the layout's minimum, so a hint of 800x500 gives
// 800x560.
constexpr QSize DefaultSize(760, 560);

QWidget* page(const QString& objectName, const QString& heading, QWidget* content) {
    // Created without a parent; addTab reparents it into the tab widget.
    auto* page = new QWidget;
    page->setObjectName(objectName);
    auto* label = new QLabel(heading, page);
    label->setObjectName(QStringLiteral("PageHeading"));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(label);
    // Stretch 1 gives the content all the spare height below the heading.
    layout->addWidget(content, 1);
    return page;
}

// One flat row per report field, in the report's order; the root decoration is off because nothing
// nests.
QTreeWidget* fieldList(const Report& report) {
    auto* list = new QTreeWidget;
    list->setObjectName(QStringLiteral("FieldList"));
    list->setColumnCount(2);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setWordWrap(true);
    list->setAlternatingRowColors(true);
    for (const ReportField& field : report.fields) {
        // A value of several lines shows whole instead of cut at its first line.
        auto* item = new QTreeWidgetItem(list, {field.name, field.value});
        item->setToolTip(1, field.value);
    }
    // Only the name column is fitted to its contents; the value column keeps the remaining width.
    list->resizeColumnToContents(0);
    return list;
}

// The sections titled `titles` one after the other, each under its title when
// there are several; a section the report lacks is named with a note.
QPlainTextEdit* sectionView(const ExceptionLogSettings& settings, const Report& report,
                            const QList<ExcLogText>& titles) {
    // Inside this function parts names this string list, which shadows the namespace alias.
    QStringList parts;
    for (const ExcLogText t : titles) {
        const QString title = settings.text(t);
        // The section is found by the title text from the settings; null means the report lacks
        // it.
        const ReportSection* section = report.section(title);
        QString text = section ? section->text : settings.text(ExcLogText::SectionMissing);
        // Example: the CPU page, with two titles, gives "registers title\n<text>\n\nstack
        // title\n<text>", while a single-section page shows its text alone.
        if (titles.size() > 1)
            text = title + QLatin1Char('\n') + text;
        parts << text;
    }
    auto* view = new QPlainTextEdit(parts.join(QStringLiteral("\n\n")));
    view->setObjectName(QStringLiteral("SectionView"));
    view->setReadOnly(true);
    view->setTabChangesFocus(true);
    // No wrapping, together with the fixed font, keeps the columns of dumps and registers aligned.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return view;
}

} // namespace

ExceptionLogDetailedDialog::ExceptionLogDetailedDialog(const ExceptionLogSettings& settings,
                                                       const QString& message,
                                                       bool showTerminateCheckBox,
                                                       bool terminateTicked, const Report& report,
                                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ExceptionLogDetailedDialog"));
    setWindowTitle(settings.text(ExcLogText::DetailedCaption));
    setSizeGripEnabled(true);

    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("Pages"));
    pages->addTab(page(QStringLiteral("GeneralPage"), settings.text(ExcLogText::HeadingGeneral),
                       fieldList(report)),
                  settings.text(ExcLogText::PageGeneral));
    // One row per section page, in tab order after General; a new page needs only a new row here.
    const struct {
        const char* objectName;
        ExcLogText name;
        ExcLogText heading;
        QList<ExcLogText> sections;
    } sectionPages[] = {
        {"CallStackPage",
         ExcLogText::PageCallStack,
         ExcLogText::HeadingCallStack,
         {ExcLogText::SectionCallStack}},
        {"ModulesPage",
         ExcLogText::PageModules,
         ExcLogText::HeadingModules,
         {ExcLogText::SectionModules}},
        {"ProcessesPage",
         ExcLogText::PageProcesses,
         ExcLogText::HeadingProcesses,
         {ExcLogText::SectionProcesses}},
        {"AssemblerPage",
         ExcLogText::PageAssembler,
         ExcLogText::HeadingAssembler,
         {ExcLogText::SectionAssembler}},
        {"CpuPage",
         ExcLogText::PageCpu,
         ExcLogText::HeadingCpu,
         {ExcLogText::SectionCpuRegisters, ExcLogText::SectionStackDump}},
    };
    for (const auto& p : sectionPages) {
        pages->addTab(page(QLatin1String(p.objectName), settings.text(p.heading),
                           sectionView(settings, report, p.sections)),
                      settings.text(p.name));
    }

    terminate_ = parts::terminateCheck(settings, showTerminateCheckBox, this);
    // Carries over the classic dialog's tick, so the user's choice survives the switch.
    terminate_->setChecked(terminateTicked);
    const parts::ButtonRow buttons = parts::buttonRow(settings, this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(parts::messageField(message, this));
    // Stretch 1 gives the pages all the spare height, since the message field has a fixed height.
    layout->addWidget(pages, 1);
    layout->addWidget(terminate_);
    layout->addLayout(buttons.layout);

    // Applied after the layout exists, so minimumSizeHint reflects every page and button.
    resize(DefaultSize.expandedTo(minimumSizeHint()));
    buttons.send->setFocus();
}

bool ExceptionLogDetailedDialog::terminateTicked() const {
    // A hidden box still holds the tick carried over from the classic dialog.
    return terminate_->isChecked();
}

} // namespace rozpakuj::errorreport

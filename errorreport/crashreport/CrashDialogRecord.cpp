/*
 * Builds the report pane's tabs and serializes the dialog record so another process can read it
 * back. tabsFor() lays out a complete report. pendingTabs() lays out the same tabs with none
 * ready, and partialTabs()/growPartialTabs() mark tabs ready as parts arrive, reusing tabsFor()
 * for the stacks tab so its text matches the complete one. toBytes()/fromBytes() use a Qt_6_0
 * QDataStream behind a magic and version header. writeTo()/readFrom() add a 4-byte big-endian
 * length prefix, and every read path yields nullopt on any mismatch.
 */
#include "crashreport/CrashDialogRecord.h"

#include "report/ReportBuilder.h"

#include <QDataStream>
#include <QtEndian>

#include <algorithm>

namespace rozpakuj::errorreport {

namespace {

constexpr quint32 Magic = 0x52435244; // "RCRD"
constexpr quint16 Version = 1;
// Upper bound on the length prefix, checked before the body is read.
constexpr qsizetype MaxRecordBytes = 64 * 1024 * 1024;

QString tabTitle(const QString& sectionTitle) {
    // Only these two titles are shortened. growPartialTabs() matches tabs by the shortened title,
    // so both sides must go through this function.
    if (sectionTitle == u"cpu registers")
        return QStringLiteral("cpu regs");
    if (sectionTitle == u"disassembling")
        return QStringLiteral("disasm");
    return sectionTitle;
}

QString callStackTitle(bool otherThreads) {
    return otherThreads ? QStringLiteral("call stacks") : QStringLiteral("call stack");
}

// Qt's own list reader reserves room for the count before reading an entry,
// so a damaged record claiming billions would take that much memory. Every
// entry takes at least one byte of the record: a larger count is corrupt.
template <typename T> void readList(QDataStream& in, QList<T>& list) {
    list.clear();
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok)
        return;
    // A count of 1000 with 10 bytes left is rejected at once instead of reserving room for 1000
    // entries.
    if (qint64(count) > in.device()->bytesAvailable()) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    for (quint32 i = 0; i < count; ++i) {
        T entry;
        in >> entry;
        if (in.status() != QDataStream::Ok) {
            // The stream status stays non-Ok, so fromBytes() rejects the whole record.
            list.clear();
            return;
        }
        list.append(std::move(entry));
    }
}

} // namespace

// Internal: only the record's own stream format uses these.
static QDataStream& operator<<(QDataStream& out, const ReportField& f) {
    return out << f.name << f.value;
}
static QDataStream& operator>>(QDataStream& in, ReportField& f) {
    return in >> f.name >> f.value;
}
static QDataStream& operator<<(QDataStream& out, const CrashReportTab& t) {
    // The writer emits the list's count followed by its entries, the layout readList() expects;
    // the field order must match the reader below.
    return out << t.title << t.ready << t.fields << t.text;
}
static QDataStream& operator>>(QDataStream& in, CrashReportTab& t) {
    in >> t.title >> t.ready;
    readList(in, t.fields);
    return in >> t.text;
}
static QDataStream& operator<<(QDataStream& out, const CrashDialogRecord::Button& b) {
    return out << qint32(b.id) << b.visible << b.caption;
}
static QDataStream& operator>>(QDataStream& in, CrashDialogRecord::Button& b) {
    qint32 id = 0;
    in >> id >> b.visible >> b.caption;
    // Ids outside Send..Close mark the stream corrupt so fromBytes() fails, though the cast value
    // is still stored in b.
    if (id < int(CrashButton::Send) || id > int(CrashButton::Close))
        in.setStatus(QDataStream::ReadCorruptData);
    b.id = CrashButton(id);
    return in;
}

const CrashDialogRecord::Button* CrashDialogRecord::button(CrashButton id) const {
    for (const Button& b : buttons)
        if (b.id == id)
            return &b;
    return nullptr;
}

QList<CrashReportTab> CrashDialogRecord::tabsFor(const Report& report,
                                                 const ReportOptions& options) {
    const QString& stackTitle = options.titles.callStack;
    const QString& threadsTitle = options.titles.otherThreads;
    const ReportSection* stack = report.section(stackTitle);
    const ReportSection* threads = report.section(threadsTitle);
    // The builder writes "(none)" when no other thread was listed.
    const bool otherThreads = threads && threads->text != u"(none)";

    QList<CrashReportTab> tabs{
        {.title = QStringLiteral("general"), .ready = true, .fields = report.fields, .text = {}}};
    QString stacks;
    if (stack)
        stacks = stack->text;
    // With stack text "A" and threads text "B", the tab reads "A", a blank line, the threads title
    // with a colon, then "B". Without a stack section, the text starts with the blank line.
    if (otherThreads)
        stacks += QStringLiteral("\n\n") + threadsTitle + QStringLiteral(":\n") + threads->text;
    tabs.append(
        {.title = callStackTitle(otherThreads), .ready = true, .fields = {}, .text = stacks});
    // The stack and threads sections are merged into tab 1, so they are skipped here; the other
    // sections keep the report's order.
    for (const ReportSection& section : report.sections) {
        if (section.title == stackTitle || section.title == threadsTitle)
            continue;
        tabs.append(
            {.title = tabTitle(section.title), .ready = true, .fields = {}, .text = section.text});
    }
    return tabs;
}

QList<CrashReportTab> CrashDialogRecord::pendingTabs(const ReportOptions& options,
                                                     bool otherThreadsListed) {
    const auto pending = [](const QString& title) {
        CrashReportTab tab;
        tab.title = title;
        return tab;
    };
    // "general" and the stacks tab are always at indices 0 and 1, which growPartialTabs() relies
    // on.
    QList<CrashReportTab> tabs{pending(QStringLiteral("general")),
                               pending(callStackTitle(otherThreadsListed))};
    const auto add = [&](bool on, const QString& title) {
        if (on)
            tabs.append(pending(tabTitle(title)));
    };
    // The further tabs follow this fixed order of options, not the order in which sections arrive.
    add(options.modules, options.titles.modules);
    add(options.processes, options.titles.processes);
    add(options.hardware, options.titles.hardware);
    add(options.cpuRegisters, options.titles.cpuRegisters);
    add(options.stackDump, options.titles.stackDump);
    add(options.disassembly, options.titles.disassembling);
    return tabs;
}

QList<CrashReportTab> CrashDialogRecord::partialTabs(const Report& soFar,
                                                     const ReportOptions& options,
                                                     bool otherThreadsListed) {
    QList<CrashReportTab> tabs = pendingTabs(options, otherThreadsListed);
    // Starting from an empty report makes everything in soFar count as new.
    growPartialTabs(tabs, Report{}, soFar, options);
    return tabs;
}

bool CrashDialogRecord::growPartialTabs(QList<CrashReportTab>& tabs, const Report& before,
                                        const Report& now, const ReportOptions& options) {
    const qsizetype known = before.sections.size();
    // Rejects a now that has fewer sections, has lost its header, or whose first sections differ
    // from before's. It returns before touching tabs.
    if (now.sections.size() < known || (now.fields.isEmpty() && !before.fields.isEmpty()) ||
        !std::equal(before.sections.begin(), before.sections.end(), now.sections.begin()))
        return false;
    if (now.fields != before.fields) {
        tabs[0].ready = true;
        tabs[0].fields = now.fields;
    }
    // The stacks' tab waits for every listed stack: the first sections of
    // their titles, which stay where they are once there.
    const auto stacksReady = [&](const Report& report) {
        return report.section(options.titles.callStack) != nullptr &&
               (report.section(options.titles.otherThreads) != nullptr || !options.listThreads);
    };
    // Only on the transition to ready, so the stacks tab is built once and not rebuilt by later
    // parts.
    if (stacksReady(now) && !stacksReady(before)) {
        const ReportSection* stack = now.section(options.titles.callStack);
        const ReportSection* threads = now.section(options.titles.otherThreads);
        // The complete tabs' own text for the stacks.
        const QList<CrashReportTab> whole = tabsFor(
            Report{{},
                   threads ? QList<ReportSection>{*stack, *threads} : QList<ReportSection>{*stack}},
            options);
        // tabsFor() always puts the stacks tab at index 1, and with only these sections it gives
        // the same merged text as the complete report.
        tabs[1] = whole[1];
    }
    // Only sections past those already known. The inner loop starts at 2 to skip "general" and the
    // stacks tab, and updates every tab with a matching title.
    for (qsizetype s = known; s < now.sections.size(); ++s) {
        const QString title = tabTitle(now.sections[s].title);
        for (qsizetype i = 2; i < tabs.size(); ++i) {
            if (tabs[i].title == title) {
                tabs[i].ready = true;
                tabs[i].text = now.sections[s].text;
            }
        }
    }
    return true;
}

QByteArray CrashDialogRecord::toBytes() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    // The order must match fromBytes() field for field; focusedButton goes as a qint32.
    out << Magic << Version << title << text << exceptionMessage << canContinue << buttons
        << qint32(focusedButton) << smallBoxOkCaption << assistantTitle << assistantPages
        << pleaseWaitTitle << pleaseWaitText << hasReport << reportComplete << tabs << reportText;
    return bytes;
}

std::optional<CrashDialogRecord> CrashDialogRecord::fromBytes(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    // A wrong magic or version is rejected before any field is read.
    if (magic != Magic || version != Version)
        return std::nullopt;
    CrashDialogRecord r;
    qint32 focused = 0;
    in >> r.title >> r.text >> r.exceptionMessage >> r.canContinue;
    readList(in, r.buttons);
    in >> focused >> r.smallBoxOkCaption >> r.assistantTitle;
    readList(in, r.assistantPages);
    in >> r.pleaseWaitTitle >> r.pleaseWaitText >> r.hasReport >> r.reportComplete;
    readList(in, r.tabs);
    in >> r.reportText;
    // Trailing bytes are rejected as well as read errors, so a record must fill the body exactly.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    r.focusedButton = focused;
    return r;
}

bool CrashDialogRecord::writeTo(QIODevice& device) const {
    const QByteArray bytes = toBytes();
    char length[4];
    // Prefix of 4 bytes, big-endian, holding the body's size; readFrom() reads it back the same
    // way.
    qToBigEndian<quint32>(quint32(bytes.size()), length);
    return device.write(length, 4) == 4 && device.write(bytes) == bytes.size();
}

std::optional<CrashDialogRecord> CrashDialogRecord::readFrom(QIODevice& device, int timeoutMs) {
    const auto readExactly = [&](qint64 size) -> std::optional<QByteArray> {
        QByteArray bytes;
        // Waits only when nothing is buffered. It gives up when the wait times out or the device
        // is closed with nothing left to read.
        while (bytes.size() < size) {
            if (device.bytesAvailable() == 0 && !device.waitForReadyRead(timeoutMs))
                return std::nullopt;
            const QByteArray got = device.read(size - bytes.size());
            if (got.isEmpty() && device.bytesAvailable() == 0 && !device.isOpen())
                return std::nullopt;
            bytes += got;
        }
        return bytes;
    };
    const auto length = readExactly(4);
    if (!length)
        return std::nullopt;
    const quint32 size = qFromBigEndian<quint32>(length->constData());
    // A zero size gives an empty body, which fromBytes() rejects because its magic reads as 0.
    if (size > MaxRecordBytes)
        return std::nullopt;
    const auto body = readExactly(size);
    if (!body)
        return std::nullopt;
    return fromBytes(*body);
}

} // namespace rozpakuj::errorreport

// The report file: whatever the old content, the new report lands at the end
// as a report of its own, and what is kept of the old content is a suffix of
// it (whole reports dropped from the front at most).
#include "report/ReportText.h"
#include "storage/ReportFileContent.h"

#include <cstdint>
#include <cstdlib>

using namespace rozpakuj::errorreport;

namespace {

Report incoming() {
    Report r;
    r.fields = {
        {QStringLiteral("date/time"), QStringLiteral("2026-12-13, 09:30:01:123")},
        {QStringLiteral("executable"), QStringLiteral("/opt/rozpakuj/rozpakuj")},
        {QStringLiteral("current module"), QStringLiteral("/opt/rozpakuj/rozpakuj")},
        {QStringLiteral("version"), QStringLiteral("1.0")},
        {QStringLiteral("callstack crc"), QStringLiteral("$0A1B2C3D, $11223344, $55667788")},
        {QStringLiteral("exception class"), QStringLiteral("EOSError")},
        {QStringLiteral("exception message"), QStringLiteral("błąd")}};
    r.sections = {{QStringLiteral("main thread"), QStringLiteral("#0 main")}};
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView old(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)ReportText::parseHeader(QString::fromUtf8(old));

    // A small limit so that the fuzzer reaches the dropping of old reports.
    for (const qint64 limit : {qint64(0), qint64(400)}) {
        Report report = incoming();
        const QByteArray out = ReportFileContent::merge(
            old, report, {.append = true, .noDuplicates = true, .sizeLimit = limit});
        const QByteArray tail = ReportText::render(report).toUtf8() + "\r\n\r\n";
        if (!out.endsWith(tail))
            std::abort();
        const qsizetype keptSize = out.size() - tail.size();
        if (!ReportFileContent::reportStarts(out).contains(keptSize))
            std::abort();
        const int count = report.field(QStringLiteral("count")).toInt();
        if (!report.field(QStringLiteral("count")).isNull() && count < 2)
            std::abort();
        // Without a repeat cut out, the kept part is the old content's tail
        // (plus the line end that may have been added before the new report).
        if (report.field(QStringLiteral("count")).isNull()) {
            QByteArray kept = out.first(keptSize);
            if (kept.endsWith("\r\n") && !old.endsWith(QByteArrayView("\r\n")))
                kept.chop(2);
            if (!old.endsWith(kept) || (limit == 0 && kept.size() != old.size()))
                std::abort();
        }
    }
    return 0;
}

#pragma once

#include <QFile>
#include <QString>
#include <QTest>

namespace rozpakuj::test {

// Notes a case skipped for want of something the machine lacks, for the
// suite runner to report the suite as skipped rather than passed.
inline void recordSkipForWant(const QString& reason) {
    const QString record = qEnvironmentVariable("ROZPAKUJ_SKIP_RECORD");
    if (record.isEmpty())
        return;
    QFile file(record);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(reason.toUtf8() + '\n');
}

} // namespace rozpakuj::test

// A case that cannot run for want of a tool, the server or a platform feature:
// a failure under CI, where nothing may be skipped; elsewhere a skip that
// CTest shows.
#define ROZPAKUJ_SKIP_FOR_WANT(reason)                                                             \
    do {                                                                                           \
        const QString rozpakujWhy_ = (reason);                                                     \
        if (qEnvironmentVariableIsSet("CI"))                                                       \
            QFAIL(qPrintable(rozpakujWhy_));                                                       \
        ::rozpakuj::test::recordSkipForWant(rozpakujWhy_);                                         \
        QSKIP(qPrintable(rozpakujWhy_));                                                           \
    } while (false)

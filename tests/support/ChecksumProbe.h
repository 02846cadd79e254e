#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

namespace rozpakuj::test {

// The checksums a probe program prints for `place` ("$XXXXXXXX, ..."), each run a fresh
// process; nothing when the probe fails.
inline QStringList probeChecksums(const QString& probe, const QString& place) {
    QProcess process;
    process.start(probe, {place});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(QStringLiteral(", "));
}

// Address-space randomisation moves the program between runs: the three checksums of one
// place must come out the same in two runs, and each must differ at another place.
inline void checkChecksumsStableAndDistinctPerPlace(const QString& probe) {
    const QStringList first = probeChecksums(probe, QStringLiteral("first"));
    const QStringList again = probeChecksums(probe, QStringLiteral("first"));
    const QStringList second = probeChecksums(probe, QStringLiteral("second"));
    QCOMPARE(first.size(), 3);
    for (const QString& sum : first)
        QVERIFY2(QRegularExpression(QStringLiteral("^\\$[0-9A-F]{8}$")).match(sum).hasMatch(),
                 qPrintable(sum));
    QCOMPARE(again, first);
    QCOMPARE(second.size(), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(second[i] != first[i], qPrintable(QString::number(i)));
}

} // namespace rozpakuj::test

#pragma once

// Packed copies of archives made with the system's tools, and small file
// helpers, for the suites that read and restore them.
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace rozpakuj::test::PackedFiles {

// Runs `program`; its standard output goes to `output` when given.
inline bool run(const QString& program, const QStringList& arguments, const QString& output = {}) {
    QProcess process;
    if (!output.isEmpty())
        process.setStandardOutputFile(output);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << program << arguments << process.readAllStandardError();
        return false;
    }
    return true;
}

// `sources` packed by `how` into `packed`: a stream compressor reads the one
// source; zip and 7z take every source by its bare name.
inline bool pack(const QString& how, const QStringList& sources, const QString& packed) {
    // Both tools add their extension to a name without one: renamed after.
    const QString named = packed + u'.' + how.section(u',', 0, 0);
    QFile::remove(named);
    QFile::remove(packed);
    if (how == QLatin1String("zip"))
        return run(QStringLiteral("zip"), QStringList{"-q", "-j", named} + sources) &&
               QFile::rename(named, packed);
    if (how == QLatin1String("zip, file in a folder")) {
        // The folder itself is an entry of its own: not a second file.
        const QString folder = QFileInfo(sources.constFirst()).absolutePath();
        QProcess process;
        process.setWorkingDirectory(QFileInfo(folder).absolutePath());
        process.start(QStringLiteral("zip"), {"-q", "-r", named, QFileInfo(folder).fileName()});
        return process.waitForFinished(120000) && process.exitCode() == 0 &&
               QFile::rename(named, packed);
    }
    if (how == QLatin1String("7z"))
        return run(QStringLiteral("7z"), QStringList{"a", "-bso0", "-bsp0", named} + sources) &&
               QFile::rename(named, packed);
    const QStringList quiet = how == QLatin1String("zstd") ? QStringList{"-q"} : QStringList{};
    return run(how, quiet + QStringList{"-c", sources.constFirst()}, packed);
}

inline bool write(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray contentOf(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace rozpakuj::test::PackedFiles

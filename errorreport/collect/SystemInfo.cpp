/*
 * Gathers the system facts of a report. Each field comes from its own reader over /proc-style
 * files, libc calls or the environment. A reader that fails yields "(unavailable)" without
 * stopping the others. The system uptime is read once and shared, since the program's uptime is
 * derived from it.
 */
#include "collect/SystemInfo.h"

#include "collect/CommandLine.h"
#include "core/ProgramIdentity.h"

#include "core/ReadFile.h"

#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <optional>

namespace rozpakuj::errorreport {

namespace {

const QString unknown = QStringLiteral("(unavailable)");

// Value of `key` in a "key: value" or "key=value" listing.
QString valueOf(const QByteArray& text, const QString& key, QChar separator) {
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine);
        const qsizetype at = line.indexOf(separator);
        // Takes the first line whose text before the first separator, trimmed, equals `key`; at >
        // 0 skips lines that start with the separator.
        if (at > 0 && line.left(at).trimmed() == key)
            return line.mid(at + 1).trimmed();
    }
    return {};
}

QString duration(qint64 seconds) {
    const qint64 days = seconds / 86400;
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg((seconds / 3600) % 24, 2, 10, QLatin1Char('0'))
                              .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // For example, 93784 seconds gives "1 d 02:03:04"; under a day only the clock is shown.
    return days > 0 ? QStringLiteral("%1 d %2").arg(days).arg(clock) : clock;
}

QString readComputerName() {
    char name[256] = {};
    // One byte is held back so the zero-filled buffer stays terminated even when the name is cut.
    if (gethostname(name, sizeof name - 1) != 0)
        return unknown;
    return QString::fromLocal8Bit(name);
}

QString readUserName() {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // Looks the user up in the password database first, then falls back to $USER.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    const QString fromEnv = qEnvironmentVariable("USER");
    return fromEnv.isEmpty() ? unknown : fromEnv;
}

QString readOperatingSystem(const QString& osRelease) {
    QString distribution;
    if (const auto release = readFile(osRelease)) {
        distribution = valueOf(*release, QStringLiteral("PRETTY_NAME"), u'=');
        // os-release values may be quoted; the quotes are dropped.
        distribution.remove(u'"');
    }
    utsname kernel{};
    const QString kernelText = uname(&kernel) == 0
                                   ? QStringLiteral("%1 %2 %3")
                                         .arg(QString::fromLocal8Bit(kernel.sysname),
                                              QString::fromLocal8Bit(kernel.release),
                                              QString::fromLocal8Bit(kernel.machine))
                                   : QString();
    QStringList parts{distribution, kernelText};
    // A part that could not be read is dropped, so either source alone still yields a value.
    parts.removeAll(QString());
    const QString joined = parts.join(QStringLiteral(", "));
    return joined.isEmpty() ? unknown : joined;
}

QString readCommandLine(const QString& proc) {
    auto raw = readFile(proc + QStringLiteral("/cmdline"));
    if (!raw)
        return unknown;
    return commandLineWords(*raw).join(u' ');
}

QString readCurrentModule() {
    Dl_info info{};
    // Asks which loaded object contains this very function, that is, the module holding this code.
    if (dladdr(reinterpret_cast<void*>(&readCurrentModule), &info) == 0 ||
        info.dli_fname == nullptr)
        return unknown;
    const QString path = QString::fromLocal8Bit(info.dli_fname);
    // The executable's own entry may be given by its start name only.
    const QFileInfo file(path);
    return file.isAbsolute() ? file.canonicalFilePath() : ProgramIdentity::executableFile();
}

QString readProcessor(const QString& proc) {
    const auto info = readFile(proc + QStringLiteral("/cpuinfo"));
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    QString model = info ? valueOf(*info, QStringLiteral("model name"), u':') : QString();
    if (model.isEmpty())
        model = unknown;
    return count > 0 ? QStringLiteral("%1, %2 logical processors").arg(model).arg(count) : model;
}

QString readMemory(const QString& proc) {
    const auto info = readFile(proc + QStringLiteral("/meminfo"));
    if (!info)
        return unknown;
    const auto megabytes = [&](const QString& key) {
        // meminfo gives the number followed by "kB", e.g. "16314520 kB"; its first word divided by
        // 1024 gives 15932 MB.
        return valueOf(*info, key, u':').section(u' ', 0, 0).toLongLong() / 1024;
    };
    const qint64 total = megabytes(QStringLiteral("MemTotal"));
    if (total <= 0)
        return unknown;
    return QStringLiteral("%1 MB total, %2 MB available")
        .arg(total)
        .arg(megabytes(QStringLiteral("MemAvailable")));
}

std::optional<double> systemUpSeconds(const QString& proc) {
    const auto uptime = readFile(proc + QStringLiteral("/uptime"));
    if (!uptime)
        return std::nullopt;
    bool ok = false;
    const double seconds = uptime->split(' ').value(0).toDouble(&ok);
    // The first number in uptime is the seconds since boot, possibly fractional.
    return ok ? std::optional(seconds) : std::nullopt;
}

QString readProgramUpTime(const QString& proc, std::optional<double> systemUp) {
    const auto stat = readFile(proc + QStringLiteral("/stat"));
    const long ticks = sysconf(_SC_CLK_TCK);
    if (!stat || !systemUp || ticks <= 0)
        return unknown;
    // Fields after the name, which is in parentheses and may hold blanks;
    // the start time is field 22 of the whole line.
    const QList<QByteArray> fields = stat->mid(stat->lastIndexOf(')') + 2).split(' ');
    // After the name and one blank the list starts at field 3, so index 19 is field 22.
    if (fields.size() <= 19)
        return unknown;
    // The start time counts clock ticks since boot. With 100 ticks a second, 50000 means 500 s
    // after boot, and 1500 s of system uptime then gives 00:16:40.
    const double started = double(fields.at(19).toLongLong()) / double(ticks);
    return duration(qint64(*systemUp - started));
}

} // namespace

SystemInfo SystemInfo::collect(const Source& source) {
    // Read once so that both uptimes come from the same reading.
    const auto systemUp = systemUpSeconds(source.procRoot);
    const QString executable = ProgramIdentity::executableFile();
    return SystemInfo{
        .computerName = readComputerName(),
        .userName = readUserName(),
        .operatingSystem = readOperatingSystem(source.osRelease),
        .commandLine = readCommandLine(source.procRoot + u'/' + source.process),
        .executable = executable.isEmpty() ? unknown : executable,
        .currentModule = readCurrentModule(),
        .processor = readProcessor(source.procRoot),
        .memory = readMemory(source.procRoot),
        .systemUpTime = systemUp ? duration(qint64(*systemUp)) : unknown,
        .programUpTime = readProgramUpTime(source.procRoot + u'/' + source.process, systemUp),
    };
}

} // namespace rozpakuj::errorreport

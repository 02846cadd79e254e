/*
 * Sets up the benchmark's working folder and drives the Firebird command-line tools. prepare()
 * makes the folder open to all, copies three Firebird files from the first system folder that has
 * each, writes a one-line firebird.conf whose providers depend on embedded_, points FIREBIRD at
 * it, then builds the archive once with isql-fb and gbak. Each tool runs through run(), whose
 * child gets toolEnvironment(): the system environment, the root saved by
 * toolsReadEngineConfiguration() and the login from RestoreSettings. Call
 * toolsReadEngineConfiguration() before the tools for them to see that root.
 */
#include "BenchArchive.h"

#include "EmbeddedEngine.h"
#include "EngineConfiguration.h"
#include "RestoreSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <algorithm>

namespace rozpakuj::bench {
namespace {

constexpr auto OpenToAll = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                           QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                           QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Takes only the first folder holding `name`; if copying from it fails, the others are not tried
// and false comes back.
bool copyFirst(const QString& name, const QString& folder) {
    for (const char* source : {"/etc/firebird/3.0", "/usr/lib/x86_64-linux-gnu/firebird/3.0",
                               "/usr/share/firebird/3.0"}) {
        const QString file = QString::fromLatin1(source) + QLatin1Char('/') + name;
        if (QFile::exists(file)) {
            // QFile::copy fails when the destination exists, so a copy from an earlier run is
            // removed first.
            QFile::remove(folder + QLatin1Char('/') + name);
            return QFile::copy(file, folder + QLatin1Char('/') + name);
        }
    }
    return false;
}

} // namespace

// Indexes are clamped: 0 becomes 1 and 5 becomes 3.
BenchArchive::BenchArchive(QString folder, int rows, bool embedded, int indexes)
    : folder_(std::move(folder)), rows_(rows), embedded_(embedded),
      indexes_(std::clamp(indexes, 1, 3)) {}

QString BenchArchive::archive() const {
    // With 1000 rows, one index gives bench-1000.fbk and three give bench-1000-3i.fbk.
    return indexes_ == 1 ? folder_ + QStringLiteral("/bench-%1.fbk").arg(rows_)
                         : folder_ + QStringLiteral("/bench-%1-%2i.fbk").arg(rows_).arg(indexes_);
}

QString BenchArchive::compressed(const QString& tool) const {
    // gzip gives ".gz"; other tools take their first three letters, so zstd gives ".zst".
    const QString suffix =
        tool == QLatin1String("gzip") ? QStringLiteral(".gz") : QLatin1Char('.') + tool.left(3);
    const QString made = archive() + suffix;
    // An existing compressed file is reused without running the tool.
    if (QFile::exists(made))
        return made;
    QProcess process;
    process.setStandardInputFile(archive());
    // The tool writes to a .part file, so a run that fails leaves nothing at `made` for the check
    // above to take as done.
    process.setStandardOutputFile(made + QStringLiteral(".part"));
    process.start(tool, {QStringLiteral("-c")});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0 || !QFile::rename(made + QStringLiteral(".part"), made)) {
        QFile::remove(made + QStringLiteral(".part"));
        QTextStream(stderr) << tool << " could not compress " << archive() << "\n";
        return {};
    }
    // Adds read for others so a server running as its own user can open it.
    QFile::setPermissions(made, QFile::permissions(made) | QFileDevice::ReadOther);
    return made;
}

// Saves the root variable because prepare() sets it in this process too; it is put back afterwards
// either way.
bool BenchArchive::toolsReadEngineConfiguration() {
    // prepare() points this process at the root too; the benchmark's own
    // client keeps its configuration.
    const QByteArray own = qgetenv(EngineConfiguration::RootVariable);
    const std::optional<QString> root =
        EngineConfiguration::prepare(qEnvironmentVariable(EmbeddedEngine::LockVariable));
    qputenv(EngineConfiguration::RootVariable, own);
    // On failure toolsRoot_ stays as it was.
    if (!root)
        return false;
    toolsRoot_ = *root;
    return true;
}

QString BenchArchive::target(const QString& name) const {
    return folder_ + QLatin1Char('/') + name;
}

QProcessEnvironment BenchArchive::toolEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!toolsRoot_.isEmpty())
        environment.insert(QString::fromLatin1(EngineConfiguration::RootVariable), toolsRoot_);
    // Settings are read again on each call. Only user_name and password, trimmed and in any case,
    // are used; the value is everything after the first '=', untrimmed, so "password = a=b" gives
    // " a=b".
    for (const QString& line : RestoreSettings::read().params) {
        const QString name = line.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        const QString value = line.section(QLatin1Char('='), 1);
        if (name == QLatin1String("user_name"))
            environment.insert(QStringLiteral("ISC_USER"), value);
        else if (name == QLatin1String("password"))
            environment.insert(QStringLiteral("ISC_PASSWORD"), value);
    }
    return environment;
}

bool BenchArchive::runTool(const QString& tool, const QStringList& arguments,
                           const QByteArray& input) const {
    // The input is written after start and the write channel closed even when empty, so a tool
    // reading stdin sees its end instead of waiting.
    return run(tool, arguments, [&input](QProcess& process) {
        process.write(input);
        process.closeWriteChannel();
    });
}

bool BenchArchive::runToolFromFile(const QString& tool, const QStringList& arguments,
                                   const QString& inputFile) const {
    // A standard input file must be set before start, hence beforeStart here.
    return run(tool, arguments, {},
               [&inputFile](QProcess& process) { process.setStandardInputFile(inputFile); });
}

bool BenchArchive::run(const QString& tool, const QStringList& arguments,
                       const std::function<void(QProcess&)>& afterStart,
                       const std::function<void(QProcess&)>& beforeStart) const {
    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    // Merged channels let one readAll below show stderr and stdout together.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (beforeStart)
        beforeStart(process);
    process.start(tool, arguments);
    // A tool that cannot start returns false with no message.
    if (!process.waitForStarted())
        return false;
    if (afterStart)
        afterStart(process);
    // No time limit: a hung tool blocks the benchmark.
    const bool ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    const QByteArray output = process.readAll();
    if (!ok || !output.trimmed().isEmpty())
        QTextStream(stderr) << tool << ": " << output;
    return ok;
}

// The configuration is rewritten on every run; only the archive is kept between runs.
bool BenchArchive::prepare() {
    QDir().mkpath(folder_);
    // The server runs as its own user and writes the databases here.
    QFile::setPermissions(folder_, OpenToAll);
    const QString config = folder_ + QStringLiteral("/config");
    QDir().mkpath(config);
    // Stops at the first of the three files it cannot copy.
    for (const char* name : {"plugins.conf", "fbintl.conf", "firebird.msg"}) {
        if (!copyFirst(QString::fromLatin1(name), config)) {
            QTextStream(stderr) << "Firebird file " << name << " not found\n";
            return false;
        }
    }
    QFile conf(config + QStringLiteral("/firebird.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    // This line is the file's whole content, replacing any earlier one.
    conf.write(embedded_ ? "Providers = Engine12\n" : "Providers = Remote, Loopback\n");
    conf.close();
    // The engine child makes its configuration only in a lock folder nobody
    // else can change: the program's own, not one in this folder open to all.
    if (embedded_ && !EmbeddedEngine::prepareLockFolder()) {
        QTextStream(stderr) << "no lock folder for the embedded engine\n";
        return false;
    }
    // Read by the client library when first used: set before anything loads it.
    qputenv("FIREBIRD", QFile::encodeName(config));

    // The archive's name carries rows and index count, so each combination is made once.
    if (QFile::exists(archive()))
        return true;
    QTextStream(stdout) << "Making the archive of " << rows_ << " rows, " << indexes_
                        << " indexes (once)...\n";
    static const char* const moreIndexes[] = {"create index t_name on t (name);\n",
                                              "create index t_created on t (created);\n"};
    QString indexes;
    // The primary key is the first index, so indexes_ 3 adds both entries, 2 adds t_name and 1
    // adds none.
    for (int i = 1; i < indexes_; ++i)
        indexes += QString::fromLatin1(moreIndexes[i - 1]);
    const QString source = target(QStringLiteral("bench-source.fdb"));
    // Removed so the script's create database starts from no file.
    QFile::remove(source);
    // %1 is the source database, %2 the row count and %3 the extra index statements.
    const QString script =
        QStringLiteral("create database '%1';\n"
                       "create table t (id integer not null primary key, name varchar(60), "
                       "amount numeric(15,2), created timestamp);\n"
                       "%3"
                       "commit;\n"
                       "set term ^;\n"
                       "execute block as declare i integer = 0; begin\n"
                       "  while (i < %2) do begin\n"
                       "    insert into t values (:i, 'wiersz numer ' || :i, :i * 1.25, "
                       "dateadd(:i second to timestamp '2020-01-01 00:00'));\n"
                       "    i = i + 1;\n"
                       "  end\n"
                       "end^\n"
                       "set term ;^\n"
                       "commit;\n")
            .arg(source)
            .arg(rows_)
            .arg(indexes);
    const QString partial = archive() + QStringLiteral(".part");
    // Short-circuits: gbak runs only if isql-fb succeeded, and the rename only if gbak did; the
    // .part name keeps a half-made archive from passing the existence check above.
    const bool made = runTool(QStringLiteral("isql-fb"), {QStringLiteral("-q")}, script.toUtf8()) &&
                      runTool(QStringLiteral("gbak"), {QStringLiteral("-b"), source, partial}) &&
                      QFile::rename(partial, archive());
    // The source database is dropped whatever the outcome; only the archive is kept.
    QFile::remove(source);
    if (made)
        QFile::setPermissions(archive(), QFile::permissions(archive()) | QFileDevice::ReadOther);
    return made;
}

} // namespace rozpakuj::bench

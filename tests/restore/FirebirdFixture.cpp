/*
 * Sets up a private Firebird client configuration and a folder of archive fixtures for restore
 * tests, and mounts small tmpfs filesystems on request. The constructor runs prepare, which checks
 * the server route, opens a temporary root to other users, copies config files, writes
 * firebird.conf for the route and points FIREBIRD (and, when embedded, FIREBIRD_LOCK) at it. It
 * then creates a database of SourceRows rows with isql-fb, backs it up with gbak, and derives
 * truncated, damaged, short and empty archives from that backup. Any failure becomes text in
 * unavailable_ and is not thrown. SmallFilesystem mounts in its constructor and detaches in its
 * destructor.
 */
#include "FirebirdFixture.h"

#include "RestoreSettings.h"
#include "TRestoreService.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rozpakuj::test {
namespace {

// Searched in this order; the first folder holding a file is the one copied from.
const QStringList ConfigSources = {
    QStringLiteral("/etc/firebird/3.0"),
    QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0"),
    QStringLiteral("/usr/share/firebird/3.0"),
};

// If the file exists in an earlier folder but copying it fails, later folders are not tried.
bool copyConfig(const QString& name, const QString& folder) {
    for (const QString& source : ConfigSources) {
        const QString file = source + QLatin1Char('/') + name;
        if (QFile::exists(file))
            return QFile::copy(file, folder + QLatin1Char('/') + name);
    }
    return false;
}

// The key is trimmed and matched without case, but the value is everything after the first '=',
// untrimmed: "user_name = u1" gives " u1". Returns an empty string when no line matches.
QString loginValue(const QStringList& params, const QString& name) {
    for (const QString& line : params) {
        if (line.section(QLatin1Char('='), 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.section(QLatin1Char('='), 1);
    }
    return {};
}

} // namespace

FirebirdFixture::FirebirdFixture(Route route) : route_(route) {
    // Null means ready; the server route can fail before root_ is created.
    unavailable_ = prepare(route);
}

QString FirebirdFixture::engineChild() {
    return QStringLiteral(ROZPAKUJ_ENGINE_CHILD);
}

std::unique_ptr<TRestoreService> FirebirdFixture::service() const {
    auto service = std::make_unique<TRestoreService>();
    service->setParams(params());
    // The server route leaves the engine child unset, so the service uses its default path.
    if (route_ == Route::Embedded)
        service->setEngineChild(engineChild());
    return service;
}

std::optional<QString> FirebirdFixture::makeBrokenArchives() const {
    QFile source(archive());
    if (!source.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the archive");
    const QByteArray whole = source.readAll();
    // A data record: 06 01 04 <record length, 4 bytes> 11 04 <data length, 4 bytes> 02.
    // The first record's length is not read the same way: damage the second.
    const QRegularExpression record(QStringLiteral("\\x06\\x01\\x04.{4}\\x11\\x04.{4}\\x02"),
                                    QRegularExpression::DotMatchesEverythingOption);
    // Latin-1 maps each byte to one character, so match offsets are byte offsets into whole.
    const QString latin = QString::fromLatin1(whole);
    QRegularExpressionMatchIterator records = record.globalMatch(latin);
    if (!records.hasNext())
        return QStringLiteral("no data record in the archive");
    // Skip the first record, whose length is read differently.
    records.next();
    if (!records.hasNext())
        return QStringLiteral("one data record only in the archive");
    QByteArray damaged = whole;
    // Offset 9 skips the 3 tag bytes, the 4-byte record length and "11 04", landing on the data
    // length. The bytes ff ff ff 7f are 0x7fffffff in little-endian order.
    damaged.replace(records.next().capturedStart() + 9, 4, QByteArray("\xff\xff\xff\x7f", 4));
    const QList<std::pair<QString, QByteArray>> files = {
        {damagedArchive(), damaged}, {shortArchive(), whole.left(1024)}, {emptyArchive(), {}}};
    for (const auto& [name, bytes] : files) {
        QFile file(name);
        // A short write counts as a failure as well as a failed open.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QStringLiteral("cannot write %1").arg(name);
    }
    return std::nullopt;
}

QStringList FirebirdFixture::params() {
    return RestoreSettings::read({QStringLiteral(ROZPAKUJ_TEST_SETTINGS_FILE)}).params;
}

bool FirebirdFixture::serverListening() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(3050);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

QString FirebirdFixture::path(const QString& name) const {
    return root_->filePath(QStringLiteral("data/") + name);
}

std::optional<QString> FirebirdFixture::prepare(Route route) {
    if (route == Route::Server && !serverListening())
        return QStringLiteral("the Firebird server does not listen on 127.0.0.1:3050 "
                              "(start it with scripts/start-firebird-server.sh)");
    // QTemporaryDir fills in the XXXXXX and removes the folder when root_ goes.
    root_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/rozpakuj-XXXXXX"));
    if (!root_->isValid())
        return QStringLiteral("no temporary folder");
    const QString config = root_->filePath(QStringLiteral("config"));
    const QString data = root_->filePath(QStringLiteral("data"));
    QDir().mkpath(config);
    QDir().mkpath(data);
    // The server runs as its own user and must reach the fixtures.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Only root and data are opened to other users; config keeps its default permissions.
    QFile::setPermissions(root_->path(), open);
    QFile::setPermissions(data, open);

    for (const char* name : {"plugins.conf", "fbintl.conf", "firebird.msg"}) {
        if (!copyConfig(QString::fromLatin1(name), config))
            return QStringLiteral("Firebird configuration file %1 not found").arg(name);
    }
    QFile conf(config + QStringLiteral("/firebird.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write firebird.conf");
    // The server route reaches the engine over the network providers; the embedded route loads the
    // engine itself.
    conf.write(route == Route::Server ? "Providers = Remote, Loopback\n"
                                      : "Providers = Engine12\n");
    conf.close();
    // The client reads this once per process, so it must be set before the client library is first
    // used.
    qputenv("FIREBIRD", QFile::encodeName(config));
    if (route == Route::Embedded) {
        // Apart from the folders opened to the server: the engine child takes
        // its configuration from the lock folder only when nobody else can
        // change it.
        lock_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                QStringLiteral("/rozpakuj-lock-XXXXXX"));
        if (!lock_->isValid())
            return QStringLiteral("no lock folder");
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lock_->path()));
    }

    const QString source = path(QStringLiteral("source.fdb"));
    const QString script =
        QStringLiteral("create database '%1';\n"
                       "create table t (id integer not null primary key, name varchar(40));\n"
                       "commit;\n"
                       "set term ^;\n"
                       "execute block as declare i integer = 0; begin\n"
                       "  while (i < %2) do begin insert into t values (:i, 'wiersz ' || :i); "
                       "i = i + 1; end\n"
                       "end^\n"
                       "set term ;^\n"
                       "commit;\n")
            .arg(source)
            .arg(SourceRows);
    // "set term" switches the terminator so the semicolons inside the execute block do not end it
    // early. The rows get ids 0 to SourceRows-1. A nullopt from runTool converts to false.
    if (!runTool(QStringLiteral("isql-fb"), {QStringLiteral("-q")}, script.toUtf8()))
        return QStringLiteral("isql-fb could not create the fixture database");
    if (!runTool(QStringLiteral("gbak"), {QStringLiteral("-b"), source, archive()}))
        return QStringLiteral("gbak could not back up the fixture database");

    QFile whole(archive());
    QFile half(truncatedArchive());
    if (!whole.open(QIODevice::ReadOnly) || !half.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot make the truncated archive");
    // Integer half of the size: a 100001-byte archive gives 50000 bytes. The write result is not
    // checked.
    half.write(whole.read(whole.size() / 2));
    half.close();
    if (std::optional<QString> failed = makeBrokenArchives())
        return failed;
    // ReadOther lets the server's own user open every archive.
    for (const QString& file :
         {archive(), truncatedArchive(), damagedArchive(), shortArchive(), emptyArchive()})
        QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ReadOther);
    return std::nullopt;
}

// Output merges stdout and stderr. Returns nullopt if the tool does not start, runs past 120 s,
// crashes or exits non-zero; only the last three cases are logged.
std::optional<QString> FirebirdFixture::runTool(const QString& tool, const QStringList& arguments,
                                                const QByteArray& input) const {
    QProcess process;
    // The login travels in the environment, never on a command line.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList login = params();
    // A missing key sets the variable to an empty string instead of leaving it out.
    environment.insert(QStringLiteral("ISC_USER"), loginValue(login, QStringLiteral("user_name")));
    environment.insert(QStringLiteral("ISC_PASSWORD"),
                       loginValue(login, QStringLiteral("password")));
    // The tools take their file names in the locale's code page; ours are UTF-8
    // even when the test itself runs under LANG=C.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    if (!process.waitForStarted())
        return std::nullopt;
    process.write(input);
    // Closing stdin gives the tool end-of-file after the script. Otherwise isql-fb would wait for
    // input until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << tool << "failed:" << process.readAll();
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAll());
}

// Finds isql's "COUNT" header, the '=' underline and the first number after it: "COUNT\n=====\n
// 3000" gives 3000. \s* also spans the line breaks.
std::optional<int> FirebirdFixture::countRows(const QString& database) const {
    const QString script = QStringLiteral("connect '%1';\nselect count(*) from t;\n").arg(database);
    const std::optional<QString> output =
        runTool(QStringLiteral("isql-fb"), {QStringLiteral("-q")}, script.toUtf8());
    if (!output)
        return std::nullopt;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("COUNT\\s*=+\\s*(\\d+)")).match(*output);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

// kib=64 gives the options "size=64k,mode=0777". The mount is always nosuid and nodev, and
// read-only only for Access::ReadOnly. Any failure leaves mounted_ false, so the destructor leaves
// the folder alone.
SmallFilesystem::SmallFilesystem(const QString& folder, int kib, Access access) : folder_(folder) {
    if (::geteuid() != 0) {
        unavailable_ = QStringLiteral("mounting a small filesystem needs root");
        return;
    }
    QDir().mkpath(folder_);
    const QByteArray options = QStringLiteral("size=%1k,mode=0777").arg(kib).toLatin1();
    const unsigned long flags =
        MS_NOSUID | MS_NODEV |
        (access == Access::ReadOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL);
    if (::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", flags,
                options.constData()) != 0) {
        unavailable_ = QStringLiteral("cannot mount a tmpfs on %1: %2")
                           .arg(folder_, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mounted_ = true;
}

SmallFilesystem::~SmallFilesystem() {
    if (mounted_)
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

} // namespace rozpakuj::test

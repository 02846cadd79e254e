#pragma once

#include "SkipForWant.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace rozpakuj {
class TRestoreService;
}

namespace rozpakuj::test {

// A private client configuration and a folder of fixtures for tests that
// restore through a real engine. Must be set up before the client library is
// first used: the client reads its configuration once per process.
class FirebirdFixture {
public:
    enum class Route {
        Server,   // plain "service_mgr" goes to the local server over loopback
        Embedded, // plain "service_mgr" runs the engine in this process
    };

    explicit FirebirdFixture(Route route);

    // Null when ready, otherwise why not (for ROZPAKUJ_SKIP_FOR_WANT).
    [[nodiscard]] const std::optional<QString>& unavailable() const { return unavailable_; }

    // A folder the engine can write to, and paths inside it.
    [[nodiscard]] QString path(const QString& name) const;
    // A small database of SourceRows rows in table T, backed up; and the
    // first half of that archive.
    [[nodiscard]] QString archive() const { return path(QStringLiteral("source.fbk")); }
    [[nodiscard]] QString truncatedArchive() const { return path(QStringLiteral("truncated.fbk")); }
    // The archive with one record's data length set to 0x7fffffff: the
    // restore goes on past it, loses rows and says so only in output lines.
    [[nodiscard]] QString damagedArchive() const { return path(QStringLiteral("damaged.fbk")); }
    // The first kilobyte of the archive, and an empty file.
    [[nodiscard]] QString shortArchive() const { return path(QStringLiteral("short.fbk")); }
    [[nodiscard]] QString emptyArchive() const { return path(QStringLiteral("empty.fbk")); }
    static constexpr int SourceRows = 3000;

    // The program's engine child, built beside the program.
    [[nodiscard]] static QString engineChild();
    // A service client for this fixture's route: the embedded route runs the
    // engine in the engine child, as the program does.
    [[nodiscard]] std::unique_ptr<TRestoreService> service() const;

    // Rows of table T in `database`; nothing when it cannot be read.
    [[nodiscard]] std::optional<int> countRows(const QString& database) const;
    // Runs `tool` with the fixture's environment and login; its output.
    [[nodiscard]] std::optional<QString> runTool(const QString& tool, const QStringList& arguments,
                                                 const QByteArray& input = {}) const;

    // The Params lines of the build's settings file.
    [[nodiscard]] static QStringList params();
    // True when the server listens on 127.0.0.1:3050.
    [[nodiscard]] static bool serverListening();

private:
    std::optional<QString> prepare(Route route);

    [[nodiscard]] std::optional<QString> makeBrokenArchives() const;

    Route route_;
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<QTemporaryDir> lock_;
    std::optional<QString> unavailable_;
};

} // namespace rozpakuj::test

namespace rozpakuj::test {

// A tmpfs of `kib` kibibytes mounted on a new folder (open to the server's
// user; read-only when asked), unmounted when the object goes. Needs root.
class SmallFilesystem {
public:
    enum class Access { ReadWrite, ReadOnly };
    SmallFilesystem(const QString& folder, int kib, Access access = Access::ReadWrite);
    ~SmallFilesystem();
    Q_DISABLE_COPY_MOVE(SmallFilesystem)

    [[nodiscard]] const std::optional<QString>& unavailable() const { return unavailable_; }

private:
    QString folder_;
    bool mounted_ = false;
    std::optional<QString> unavailable_;
};

} // namespace rozpakuj::test

// Skips a test without the server, but fails it under CI, where nothing may
// be skipped for want of the server.
#define ROZPAKUJ_REQUIRE_FIXTURE(fixture)                                                          \
    do {                                                                                           \
        if ((fixture).unavailable())                                                               \
            ROZPAKUJ_SKIP_FOR_WANT(*(fixture).unavailable());                                      \
    } while (false)

#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace rozpakuj::bench {

// The benchmark's working folder: a private client configuration that sends a
// plain "service_mgr" to the local server (or, `embedded`, to the engine of the
// calling process, with a lock folder of the user's own as the program makes
// it), and an archive of `rows` rows of a table with `indexes` indexes (1 to
// 3: its primary key, then one on a text column, one on a timestamp), made
// once and kept for later runs.
class BenchArchive {
public:
    BenchArchive(QString folder, int rows, bool embedded = false, int indexes = 1);

    // Creates what is missing; false (with a message on stderr) on failure.
    // Points the client library at the configuration.
    [[nodiscard]] bool prepare();

    [[nodiscard]] QString archive() const;
    // The archive compressed by `tool` (gzip, zstd), made once beside it.
    [[nodiscard]] QString compressed(const QString& tool) const;
    // Lets the Firebird tools run on the embedded engine read the engine
    // child's configuration (made in the lock folder) instead of the
    // system's; false when it cannot be made.
    [[nodiscard]] bool toolsReadEngineConfiguration();
    [[nodiscard]] QString target(const QString& name) const;
    // The environment for the Firebird tools: our configuration and the login.
    [[nodiscard]] QProcessEnvironment toolEnvironment() const;
    [[nodiscard]] bool runTool(const QString& tool, const QStringList& arguments,
                               const QByteArray& input = {}) const;
    // The same with a file as the tool's standard input.
    [[nodiscard]] bool runToolFromFile(const QString& tool, const QStringList& arguments,
                                       const QString& inputFile) const;

private:
    // Runs `tool` with the tools' environment, its output merged and shown
    // when it fails or says anything.
    [[nodiscard]] bool run(const QString& tool, const QStringList& arguments,
                           const std::function<void(QProcess&)>& afterStart,
                           const std::function<void(QProcess&)>& beforeStart = {}) const;

    QString folder_;
    int rows_;
    bool embedded_;
    int indexes_;
    QString toolsRoot_;
};

} // namespace rozpakuj::bench

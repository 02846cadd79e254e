#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace rozpakuj::bench {

// The benchmark's working folder: a private client configuration that sends a
// plain "service_mgr" to the local server (or, `embedded`, to the engine of the
// calling process, with a lock folder of its own), and an archive of `rows`
// rows, made once and kept for later runs.
class BenchArchive {
public:
    BenchArchive(QString folder, int rows, bool embedded = false);

    // Creates what is missing; false (with a message on stderr) on failure.
    // Points the client library at the configuration.
    [[nodiscard]] bool prepare();

    [[nodiscard]] QString archive() const;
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
};

} // namespace rozpakuj::bench

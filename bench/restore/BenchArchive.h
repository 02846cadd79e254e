#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace rozpakuj::bench {

// The benchmark's working folder: a private client configuration that sends a
// plain "service_mgr" to the local server (or, `embedded`, to the engine of the
// calling process, with a lock folder of its own), and an archive of `rows`
// rows, made once and kept for later runs.
class BenchArchive {
public:
    BenchArchive(QString folder, int rows, bool embedded = false);

    // Creates what is missing; false (with a message on stderr) on failure.
    [[nodiscard]] bool prepare();

    [[nodiscard]] QString archive() const;
    [[nodiscard]] QString target(const QString& name) const;
    // The environment for the Firebird tools: our configuration and the login.
    [[nodiscard]] QProcessEnvironment toolEnvironment() const;
    [[nodiscard]] bool runTool(const QString& tool, const QStringList& arguments,
                               const QByteArray& input = {}) const;

private:
    QString folder_;
    int rows_;
    bool embedded_;
};

} // namespace rozpakuj::bench

#pragma once

#include <QString>

namespace rozpakuj {

// The running program as reports, stored files and mail subjects name it:
// where its executable lives, its names and its version. Worked out here
// only, so that all of them agree.
struct ProgramIdentity {
    QString path;    // the executable, absolute
    QString version; // empty without a version record

    // The running program: the application object's executable and version
    // (needs the application object).
    [[nodiscard]] static ProgramIdentity running();
    // The executable's file as the kernel knows it, links resolved; works
    // without an application object.
    [[nodiscard]] static QString executableFile();
    // The executable of process `pid` as the kernel knows it; empty for a
    // process that is gone or that this one may not look into.
    [[nodiscard]] static QString executableOf(qint64 pid);
    // The file of the helper executable `name` that the program at
    // `executable` starts: in the program's own folder of helpers
    // (<prefix>/libexec/rozpakuj/) when the program is installed, i.e. lies
    // in a folder <prefix>/bin (also unpacked below another root); beside it
    // otherwise (a build tree).
    [[nodiscard]] static QString helperExecutable(const QString& name,
                                                  const QString& executable = executableFile());

    [[nodiscard]] QString fileName() const; // with its extension, without its folder
    [[nodiscard]] QString baseName() const; // without its extension
    [[nodiscard]] QString folder() const;

    // `text` with "%appname%" and "%modname%" replaced by fileName().
    [[nodiscard]] QString expand(const QString& text) const;
};

// `text` with "%appname%" and "%modname%" replaced by `fileName`.
[[nodiscard]] QString expandProgramName(QString text, const QString& fileName);

} // namespace rozpakuj

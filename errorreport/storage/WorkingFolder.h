#pragma once

#include <QString>
#include <QtGlobal>

namespace rozpakuj::errorreport {

// A private folder for temporary files of the error reports (screenshot,
// attachment copies), removed with everything in it when the object goes.
//
// Layout: "<temp>/rozpakuj-<uid>/" is a per-user parent, accepted only when it
// is a real folder (not a symlink) owned by us with no rights for others; each
// WorkingFolder is a mkdtemp() child of it ("work-<pid>-XXXXXX"), so no name
// is predictable. When someone else holds the parent's name, the child is made
// with mkdtemp() directly in <temp> instead (removeLeftovers() then cannot
// find it; the destructor still removes it).
class WorkingFolder {
public:
    // Makes the folder under `tempRoot` (default: the user's temporary folder).
    // Throws EOSError when no private folder can be made.
    explicit WorkingFolder(const QString& tempRoot = QString());
    ~WorkingFolder();
    Q_DISABLE_COPY_MOVE(WorkingFolder)

    [[nodiscard]] const QString& path() const { return path_; }
    [[nodiscard]] QString filePath(const QString& name) const { return path_ + u'/' + name; }

    // Empties and removes the folders of earlier runs and earlier exceptions:
    // everything in the per-user parent except the folders of other instances
    // that are still running. Call at start-up and when the handling of an
    // exception begins. Does nothing when the parent is not ours.
    static void removeLeftovers(const QString& tempRoot = QString());

    // The per-user parent for `tempRoot`, made and checked; empty when it is
    // not safe to use.
    [[nodiscard]] static QString userParent(const QString& tempRoot = QString());

private:
    QString path_;
};

} // namespace rozpakuj::errorreport

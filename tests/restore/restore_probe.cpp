// Runs one press of the restore button without a window, as a process of its
// own, and prints what the window was shown and what was raised.
//   restore_probe <engine child, or "-" for none> <archive> <target>
// With ROZPAKUJ_PROBE_LOCK_FOLDER set, the lock folder is prepared first as the
// program does (the test removes FIREBIRD_LOCK) and printed.
// The client configuration comes from the environment (FIREBIRD, FIREBIRD_LOCK).
#include "EFIBError.h"
#include "EmbeddedEngine.h"
#include "RestoreCommand.h"
#include "RestoreWindow.h"
#include "TRestoreService.h"
#include "core/MessageBoxStyle.h"

#include <QTextStream>

#include <cstdio>

using namespace rozpakuj;

namespace {

QTextStream out(stdout);

class PrintingWindow : public RestoreWindow {
public:
    QString archive;
    QString target;
    QString archiveText() const override { return archive; }
    QString targetText() const override { return target; }
    void setRestoreButtonEnabled(bool) override {}
    void setWaitLabelVisible(bool) override {}
    void repaintNow() override {}
    int messageBox(const QString& text, const QString& caption, unsigned) override {
        out << "box [" << caption << "] [" << text << "]\n";
        out.flush();
        return mb::IdOk;
    }
    void showMessage(const QString& text) override {
        out << "message [" << text << "]\n";
        out.flush();
    }
    // Figures depend on how long a restore takes; the probe prints outcomes.
    void showProgress(std::optional<ProgressMeter::Figure>) override {}
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("ROZPAKUJ_PROBE_LOCK_FOLDER")) {
        const std::optional<QString> folder = EmbeddedEngine::prepareLockFolder();
        out << "lock folder [" << folder.value_or(QString()) << "]\n";
        out.flush();
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: restore_probe <engine child|-> <archive> <target>\n");
        return 2;
    }
    TRestoreService service;
    if (QByteArray(argv[1]) != "-")
        service.setEngineChild(QString::fromLocal8Bit(argv[1]));
    PrintingWindow window;
    window.archive = QString::fromLocal8Bit(argv[2]);
    window.target = QString::fromLocal8Bit(argv[3]);
    try {
        RestoreCommand::run(window, service);
    } catch (const EFIBError& error) {
        out << "raised " << error.className() << " [" << error.message() << "]\n";
    }
    out << "ended\n";
    return 0;
}

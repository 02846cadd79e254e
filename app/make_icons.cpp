// Writes the application icon in every size the desktop entry and the
// packaging use, into the folder given as the only argument.
#include "AppIcon.h"

#include <QDir>
#include <QGuiApplication>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral(".")))
        return 1;
    bool ok = true;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        ok &= rozpakuj::AppIcon::boxImage(size).save(
            out.filePath(QStringLiteral("rozpakuj-%1.png").arg(size)));
    ok &= rozpakuj::AppIcon::boxImageIndexed(2).save(
        out.filePath(QStringLiteral("rozpakuj-32-2colours.png")));
    ok &= rozpakuj::AppIcon::boxImageIndexed(16).save(
        out.filePath(QStringLiteral("rozpakuj-32-16colours.png")));
    return ok ? 0 : 1;
}

// Writes the application icon into the folder given as the first argument,
// once for each size given after it, plus the two palette variants.
#include "AppIcon.h"

#include <QDir>
#include <QGuiApplication>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral(".")))
        return 1;
    bool ok = true;
    for (int i = 2; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        ok &= size > 0 && rozpakuj::AppIcon::boxImage(size).save(
                              out.filePath(QStringLiteral("rozpakuj-%1.png").arg(size)));
    }
    ok &= rozpakuj::AppIcon::boxImageIndexed(2).save(
        out.filePath(QStringLiteral("rozpakuj-32-2colours.png")));
    ok &= rozpakuj::AppIcon::boxImageIndexed(16).save(
        out.filePath(QStringLiteral("rozpakuj-32-16colours.png")));
    return ok ? 0 : 1;
}

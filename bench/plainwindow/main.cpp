// The yardstick for the program's start-up: its window built from plain Qt
// widgets (two labels, two line edits with a "..." tool button each, two push
// buttons, the same fonts, sizes and places), which also loads the database
// client library before it shows, as the program cannot do without. No error
// reporting, no settings, no self-test. Timed by bench_crashreporter --plain.
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <dlfcn.h>

namespace {

QFont font(const QStringList& families, int pixelSize, bool bold = false) {
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

void addField(QWidget* window, const QRect& geometry, const QFont& font) {
    auto* edit = new QLineEdit(window);
    edit->setGeometry(geometry.adjusted(0, 0, -geometry.height(), 0));
    edit->setFont(font);
    auto* browse = new QToolButton(window);
    browse->setText(QStringLiteral("..."));
    browse->setGeometry(geometry.right() - geometry.height() + 1, geometry.top(), geometry.height(),
                        geometry.height());
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    for (const char* file :
         {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf",
          "/usr/share/wine/fonts/ms_sans_serif.ttf"})
        if (QFile::exists(QLatin1String(file)))
            QFontDatabase::addApplicationFont(QLatin1String(file));
    const QStringList windowFamilies{QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                                     QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")};
    const QStringList fieldFamilies{QStringLiteral("MS Sans Serif"),
                                    QStringLiteral("Microsoft Sans Serif"),
                                    QStringLiteral("Liberation Sans"),
                                    QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")};

    QWidget window;
    window.setWindowTitle(QStringLiteral("Zwykłe okno Qt"));
    window.setFont(font(windowFamilies, 12));
    window.resize(463, 266);
    auto* archive = new QLabel(QStringLiteral("Plik archiwum"), &window);
    archive->setGeometry(24, 24, 73, 14);
    auto* database = new QLabel(QStringLiteral("Plik bazy danych"), &window);
    database->setGeometry(24, 96, 88, 14);
    addField(&window, {24, 44, 393, 24}, font(fieldFamilies, 13));
    addField(&window, {24, 124, 393, 24}, font(fieldFamilies, 13));
    auto* restore = new QPushButton(QStringLiteral("Rozpakuj"), &window);
    restore->setGeometry(24, 176, 137, 33);
    auto* close = new QPushButton(QStringLiteral("Zamknij"), &window);
    close->setGeometry(280, 176, 137, 33);
    QObject::connect(close, &QPushButton::clicked, &window, &QWidget::close);

    if (dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL) == nullptr)
        return 3;
    window.show();
    return app.exec();
}

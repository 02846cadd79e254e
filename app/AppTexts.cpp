/*
 * Builds the Polish texts shown at start-up: the help text and the messages for a command line
 * that filled nothing in. Each refusal names what was given and ends with the same request to
 * choose the archive in the window.
 */
#include "AppTexts.h"

namespace rozpakuj::AppTexts {
namespace {

// Wraps the text in Polish quotation marks „…”.
QString quoted(const QString& text) {
    return QStringLiteral("„%1”").arg(text);
}

// A function-local static, built on first use and shared by all three refusals.
const QString& chooseInWindow() {
    static const QString text = QStringLiteral("Wybierz archiwum w oknie.");
    return text;
}

} // namespace

QString usage() {
    return QStringLiteral(
        "Użycie: rozpakuj [ARCHIWUM]\n"
        "Odtwarza bazę danych Firebird/InterBase z archiwum kopii zapasowej (*.fbk, *.gbk,\n"
        "także spakowanego: gzip, bzip2, xz, zstd, zip lub 7z z jednym archiwum w środku).\n"
        "\n"
        "  ARCHIWUM     plik archiwum wpisywany w pole „Plik archiwum”; nazwę pliku bazy\n"
        "               danych, która ma powstać, wpisuje się w oknie\n"
        "  -h, --help   wypisuje ten opis i kończy działanie\n"
        "\n"
        "Odtwarzanie zaczyna się dopiero po naciśnięciu przycisku „Rozpakuj”.\n"
        "Ścieżkę zaczynającą się od „-” poprzedza się argumentem „--”.\n");
}

QString unknownOption(const QString& option) {
    return QStringLiteral("Program nie zna opcji %1 (opis wywołania: rozpakuj --help), więc nie "
                          "przyjął niczego z wiersza poleceń. %2")
        .arg(quoted(option), chooseInWindow());
}

// Lists every path in the order given, each one quoted, joined by commas: a and b become „a”, „b”.
QString severalArchives(const QStringList& paths) {
    QStringList shown;
    for (const QString& path : paths)
        shown.append(quoted(path));
    return QStringLiteral("Program otwiera jedno archiwum naraz, a w wierszu poleceń podano "
                          "kilka ścieżek: %1. Nie przyjęto żadnej. %2")
        .arg(shown.join(QStringLiteral(", ")), chooseInWindow());
}

// Unlike the other refusals, this takes its subject already worded and adds no quotes around it.
QString archiveNotTaken(const QString& named) {
    return QStringLiteral("Nie przyjęto archiwum z wiersza poleceń: %1. %2")
        .arg(named, chooseInWindow());
}

QString showWindowAction() {
    return QStringLiteral("Pokaż okno");
}

} // namespace rozpakuj::AppTexts

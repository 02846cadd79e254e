#include "RestoreTexts.h"

#include <QDir>

#include <cerrno>
#include <cstring>

namespace rozpakuj::RestoreTexts {

QString unavailableTitle() {
    return QStringLiteral("Operacja niedostępna");
}
QString informationTitle() {
    return QStringLiteral("Informacja");
}
QString archiveLabel() {
    return QStringLiteral("Plik archiwum");
}
QString targetLabel() {
    return QStringLiteral("Plik bazy danych");
}

QString restoreDone() {
    return QStringLiteral("Zakończono rozpakowywanie");
}
QString restoreFailed() {
    return QStringLiteral("Wystąpił błąd podczas próby archiwizacji");
}

QString targetExists(const QString& name) {
    return QStringLiteral("Plik o tej nazwie już istnieje\r\r") + name;
}

QString targetIsLink(const QString& name) {
    return QStringLiteral("Plik o tej nazwie już istnieje jako dowiązanie symboliczne: baza "
                          "zostałaby zapisana tam, gdzie ono wskazuje. Podaj nazwę pliku, "
                          "który jeszcze nie istnieje.\r\r") +
           name;
}

QString emptyFields(bool archiveEmpty, bool targetEmpty) {
    if (archiveEmpty && targetEmpty)
        return QStringLiteral("Pola „%1” i „%2” są puste. Wpisz w nie nazwę archiwum do "
                              "rozpakowania i nazwę pliku bazy, który ma powstać, albo wybierz je "
                              "przyciskami przy polach.")
            .arg(archiveLabel(), targetLabel());
    if (archiveEmpty)
        return QStringLiteral("Pole „%1” jest puste. Wpisz w nie nazwę archiwum do rozpakowania "
                              "albo wybierz je przyciskiem przy polu.")
            .arg(archiveLabel());
    return QStringLiteral("Pole „%1” jest puste. Wpisz w nie nazwę pliku bazy, który ma powstać, "
                          "albo wybierz ją przyciskiem przy polu.")
        .arg(targetLabel());
}

QString leftoverOnServer(const QString& target) {
    return QStringLiteral("Jeśli serwer zdążył utworzyć plik bazy, pozostaje on pod ścieżką "
                          "\"%1\"; przed ponowną próbą trzeba go usunąć.")
        .arg(target);
}

QString leftoverHere(const QString& target) {
    return QStringLiteral("Nieudane rozpakowywanie pozostawiło plik bazy \"%1\" (niekompletny); "
                          "przed ponowną próbą trzeba go usunąć.")
        .arg(target);
}

QString noLoginForHost(const QString& host, const QStringList& missing) {
    return QStringLiteral("%1: brakuje ustawienia %2. Login z pliku ustawień programu trafia "
                          "tylko do serwera, który ten plik wskazuje; dla innego serwera podaj "
                          "login w zmiennych środowiska ISC_USER i ISC_PASSWORD.")
        .arg(host, missing.join(QStringLiteral(" i ")));
}

QString settingsMissing(const QString& host, const QString& file, const QStringList& missing) {
    return QStringLiteral("%1: w pliku %2 brakuje ustawienia %3")
        .arg(host, QDir::toNativeSeparators(file), missing.join(QStringLiteral(" i ")));
}

QString archiveEndedOrDamaged(const QString& archive, const QString& server) {
    return QStringLiteral("plik archiwum „%1” na tym komputerze kończy się przedwcześnie lub "
                          "jest uszkodzony; serwer: %2")
        .arg(QDir::toNativeSeparators(archive), server);
}

QString archiveCutByServer(const QString& archive, qint64 sent, qint64 size,
                           const QString& server) {
    return QStringLiteral("serwer przerwał przyjmowanie archiwum „%1” po %2 z %3 bajtów; "
                          "serwer: %4")
        .arg(QDir::toNativeSeparators(archive))
        .arg(sent)
        .arg(size)
        .arg(server);
}

QString archiveNamed(const QString& path, const QString& reason) {
    return QStringLiteral("„%1” (%2)").arg(QDir::toNativeSeparators(path), reason);
}

QString fileErrorReason(int error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("plik nie istnieje");
    case EACCES:
    case EPERM:
        return QStringLiteral("brak prawa do odczytu");
    case EISDIR:
        return QStringLiteral("to jest folder, a nie plik");
    case ENOTDIR:
        return QStringLiteral("część ścieżki nie jest folderem");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString noArchiveName() {
    return QStringLiteral("nie podano nazwy");
}
QString notRegularFile() {
    return QStringLiteral("to nie jest zwykły plik");
}

QString archiveShorterThan(qint64 read, qint64 size) {
    return QStringLiteral("odczytano %1 z %2 bajtów").arg(read).arg(size);
}

QString archiveOnAnotherHost(const QString& archive, const QString& server) {
    if (server.isEmpty())
        return QStringLiteral("Archiwum „%1” leży na innym komputerze. Baza powstaje na tym "
                              "komputerze, więc archiwum musi leżeć tutaj: skopiuj je na ten "
                              "komputer i podaj jego ścieżkę.")
            .arg(archive);
    return QStringLiteral("Archiwum „%1” leży na innym komputerze. Archiwum musi leżeć na tym "
                          "komputerze albo na serwerze %2, na którym powstaje baza.")
        .arg(archive, server);
}

} // namespace rozpakuj::RestoreTexts

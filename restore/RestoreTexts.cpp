/*
 * Builds every user-visible text of the restore command, in Polish, as newly made QStrings. Most
 * functions fill %1, %2… markers with QString::arg and show paths with native separators. A few
 * functions pick a variant from their arguments: which fields are empty, which backup format,
 * whether a server is named, or how many names there are. The texts for opening and reading the
 * archive start from the client library's own message and put the named archive in place of its
 * %s.
 */
#include "RestoreTexts.h"

#include "ClientMessage.h"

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
    // The two carriage returns set the file name apart from the sentence.
    return QStringLiteral("Plik o tej nazwie już istnieje\r\r") + name;
}

QString targetIsLink(const QString& name) {
    return QStringLiteral("Plik o tej nazwie już istnieje jako dowiązanie symboliczne: baza "
                          "zostałaby zapisana tam, gdzie ono wskazuje. Podaj nazwę pliku, "
                          "który jeszcze nie istnieje.\r\r") +
           name;
}

// Picks from the flags: both empty, the archive alone, and otherwise the target text, which false,
// false also produces.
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

QString stopQuestion() {
    return QStringLiteral("Przerwać rozpakowywanie?");
}

QString cannotStopQuestion() {
    return QStringLiteral("Tego rozpakowywania nie można stąd przerwać: serwer sam czyta archiwum "
                          "i dokończy pracę także po zamknięciu okna.\n\nZamknąć okno?");
}

QString restoreStopped() {
    return QStringLiteral("Przerwano rozpakowywanie.");
}

// This is the same sentence as leftoverForServerAdministrator, with the stop stated first;
// `reason` fills %2.
QString stoppedLeftoverOnServer(const QString& target, const QString& reason) {
    return QStringLiteral("Przerwano rozpakowywanie, ale serwer nie usunął niekompletnego pliku "
                          "bazy \"%1\" (%2). Plik należy do użytkownika serwera: usunąć go musi "
                          "administrator serwera.")
        .arg(target, reason);
}

QString stoppedLeftoverHere(const QString& target, const QString& reason) {
    return QStringLiteral("Przerwano rozpakowywanie, ale niekompletnego pliku bazy \"%1\" nie "
                          "udało się usunąć (%2); przed ponowną próbą trzeba go usunąć.")
        .arg(target, reason);
}

QString ownedByAnotherUser() {
    return QStringLiteral("plik należy do innego użytkownika");
}

QString nameLeadsElsewhere(const QString& file) {
    // An empty `file` means the server reported no name for what it opened, so the text says that
    // instead of quoting an empty name.
    if (file.isEmpty())
        return QStringLiteral("serwer nie podał, jaki plik otworzył pod tą nazwą");
    return QStringLiteral("pod tą nazwą serwer otworzył plik \"%1\" (dowiązanie)").arg(file);
}

QString hostNotAnswering(const QString& host, int seconds) {
    // The host fills %1 first, then the number of seconds fills the lowest marker left, %2.
    return QStringLiteral("Serwer %1 przyjął połączenie, ale nie odpowiedział w ciągu %2 s. "
                          "Rozpakowywanie nie zostało rozpoczęte.")
        .arg(host)
        .arg(seconds);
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

QString leftoverDropped(const QString& target) {
    return QStringLiteral("Niekompletny plik bazy \"%1\" został usunięty przez serwer; można "
                          "ponowić próbę pod tą samą nazwą.")
        .arg(target);
}

QString leftoverForServerAdministrator(const QString& target, const QString& reason) {
    return QStringLiteral("Serwer nie usunął niekompletnego pliku bazy \"%1\" (%2). Plik należy "
                          "do użytkownika serwera: usunąć go musi administrator serwera.")
        .arg(target, reason);
}

QString noLoginForHost(const QString& host, const QStringList& missing) {
    // The missing setting names are joined with " i ", e.g. {"user_name", "password"} gives
    // "user_name i password".
    return QStringLiteral("%1: brakuje ustawienia %2. Login z pliku ustawień programu trafia "
                          "tylko do serwera, który ten plik wskazuje; dla innego serwera podaj "
                          "login w zmiennych środowiska ISC_USER i ISC_PASSWORD.")
        .arg(host, missing.join(QStringLiteral(" i ")));
}

QString settingsMissing(const QString& host, const QString& file, const QStringList& missing) {
    // The file path is shown with native separators; the missing names are joined as in
    // noLoginForHost.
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
    // The archive path fills %1, then sent and size go in as decimal byte counts, e.g. "po 4096 z
    // 10000 bajtów", and the server's message fills %4.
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

// Maps the common errno values of opening or reading a file to short reasons. EACCES and EPERM
// share one reason. Any other value falls back to the C library's strerror text, decoded from the
// local 8-bit encoding.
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
    // Both counts are bytes, filled in order, e.g. read 512 of size 2048.
    return QStringLiteral("odczytano %1 z %2 bajtów").arg(read).arg(size);
}

namespace {

// Built once on first use and returned by reference; it is appended as the closing hint of every
// text that asks for another archive.
const QString& pickArchive() {
    static const QString text =
        QStringLiteral("Wskaż plik archiwum z kopią bazy danych (zwykle z rozszerzeniem .fbk).");
    return text;
}

// Wraps a path in the same Polish quotes used across these texts, with native separators.
QString quoted(const QString& path) {
    return QStringLiteral("„%1”").arg(QDir::toNativeSeparators(path));
}

// Which Firebird writes backup format `format`, and the first that reads it.
QString writtenBy(int format) {
    // Only formats 9 to 12 name a release; any other number gets an open-ended text by comparison
    // with 12, e.g. 13 gives "nowszy niż 6.0" and 8 gives "starszy niż 2.5".
    switch (format) {
    case 9:
        return QStringLiteral("Firebird 2.5");
    case 10:
        return QStringLiteral("Firebird 3.0");
    case 11:
        return QStringLiteral("Firebird 4.0 lub 5.0");
    case 12:
        return QStringLiteral("Firebird 6.0");
    default:
        return format > 12 ? QStringLiteral("Firebird nowszy niż 6.0")
                           : QStringLiteral("Firebird starszy niż 2.5");
    }
}

QString firstReader(int format) {
    // Format 11 names only the first of its two writers, and other known formats name their
    // writer. Above 12, the text refers back to the release that wrote the archive, ending in a
    // comma because it goes into archiveTooNew's sentence before "lub nowszym".
    switch (format) {
    case 11:
        return QStringLiteral("Firebird 4.0");
    case 12:
        return QStringLiteral("Firebird 6.0");
    default:
        return format > 12 ? QStringLiteral("Firebird, który je zapisał,") : writtenBy(format);
    }
}

} // namespace

// The client's own messages say it already; refused, they are shown alone.
QString archiveNotOpened(const QString& named) {
    // QString::replace substitutes every %s in the client's text, not only the first.
    return clientMessageText(ClientMessage::ArchiveNotOpened).replace(QLatin1String("%s"), named);
}

QString archiveNotRead(const QString& named) {
    return clientMessageText(ClientMessage::ArchiveReadFailed).replace(QLatin1String("%s"), named);
}

QString packedDamaged(const QString& path, const QString& format, const QString& reason) {
    // Path, format and reason fill %1 to %3 in one pass, so markers inside the reason are left as
    // they are.
    return QStringLiteral("Plik %1 jest spakowany (%2), ale nie daje się go rozpakować (%3). "
                          "Jest uszkodzony lub niekompletny: wskaż jego nieuszkodzoną kopię.")
        .arg(quoted(path), format, reason);
}

QString packedDataDamaged(const QString& format, const QString& reason) {
    return QStringLiteral("spakowane dane (%1) są uszkodzone: %2").arg(format, reason);
}

QString packedEndsEarly() {
    return QStringLiteral("plik kończy się w środku spakowanych danych");
}

QString packedHoldsNoFile(const QString& path, const QString& format) {
    // The quoted path, the format and the closing hint fill %1 to %3.
    return QStringLiteral("Plik %1 (%2) nie zawiera żadnego pliku. %3")
        .arg(quoted(path), format, pickArchive());
}

QString packedHoldsSeveral(const QString& path, const QString& format, const QStringList& names) {
    // A long list would not fit the box: the first few and how many more.
    constexpr int Shown = 10;
    QStringList shown;
    // mid(0, Shown) returns a shorter list whole, so with 10 names or fewer every name is shown.
    for (const QString& name : names.mid(0, Shown))
        shown.append(quoted(name));
    QString list = shown.join(QStringLiteral(", "));
    // E.g. 13 names show the first 10 followed by " i 3 innych"; exactly 10 names show no tail.
    if (names.size() > Shown)
        list += QStringLiteral(" i %1 innych").arg(names.size() - Shown);
    // The list goes into %3 in the same single pass, so a file name containing "%1" is not
    // replaced.
    return QStringLiteral("Plik %1 (%2) zawiera kilka plików: %3. Rozpakować można tylko "
                          "archiwum spakowane jako jedyny plik: wypakuj z niego plik archiwum "
                          "i wskaż go.")
        .arg(quoted(path), format, list);
}

QString archiveEmpty(const QString& path) {
    // A file of zero bytes gets this text together with the hint to pick another archive.
    return QStringLiteral("Plik %1 jest pusty, więc nie ma w nim kopii bazy. %2")
        .arg(quoted(path), pickArchive());
}

QString notAnArchive(const QString& path) {
    return QStringLiteral("Plik %1 nie jest archiwum kopii bazy danych Firebird. %2")
        .arg(quoted(path), pickArchive());
}

QString databaseNotArchive(const QString& path) {
    return QStringLiteral("Plik %1 to plik bazy danych Firebird, a nie archiwum z jej kopią: "
                          "nie trzeba go rozpakowywać. %2")
        .arg(quoted(path), pickArchive());
}

QString packedInside(const QString& path, const QString& format) {
    return QStringLiteral("Plik %1 zawiera spakowany plik (%2), a nie archiwum kopii bazy. "
                          "Wypakuj go i wskaż archiwum, które jest w środku.")
        .arg(quoted(path), format);
}

QString archiveTooNew(const QString& path, int format, int newestFormat) {
    // E.g. format 12 on an engine whose newest is 11 reads: written by Firebird 6.0, unpacked here
    // by "Firebird 4.0 lub 5.0", and to be restored in Firebird 6.0 or newer.
    return QStringLiteral("Archiwum %1 zapisał %2, a rozpakowuje je tu %3, który nie odczyta "
                          "archiwum nowszej wersji. Rozpakuj je w %4 lub nowszym.")
        .arg(quoted(path), writtenBy(format), writtenBy(newestFormat), firstReader(format));
}

QString volumeOfSeveral(const QString& path, int volume, int volumes) {
    // The quoted path fills %1, then the volume number and the volume count fill %2 and %3, e.g.
    // volume 2 of 3.
    return QStringLiteral("Plik %1 to wolumin %2 z %3 archiwum podzielonego na części. "
                          "Takie archiwum rozpakowuje tylko program gbak, któremu podaje się "
                          "wszystkie woluminy po kolei; można też odtworzyć nim bazę i zapisać "
                          "jej kopię w jednym pliku.")
        .arg(quoted(path))
        .arg(volume)
        .arg(volumes);
}

QString archiveOnAnotherHost(const QString& archive, const QString& server) {
    // An empty `server` means the database is made on this machine, so the archive must be copied
    // here; otherwise it may also lie on that server.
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

/*
 * Builds the message for a connection lost during a restore, naming the database file and quoting
 * the client's status message, and keeps the database name for database().
 */
#include "EFIBConnectionLostError.h"

namespace rozpakuj {

// The text warns that the server may still be writing the file, so it must not be deleted yet.
EFIBConnectionLostError::EFIBConnectionLostError(const QString& database,
                                                 const QString& statusMessage, int sqlCode)
    : EFIBInterBaseError(
          QStringLiteral("Połączenie z serwerem zostało zerwane w trakcie rozpakowywania. Nie "
                         "wiadomo, czy rozpakowywanie się powiodło: serwer mógł je dokończyć "
                         "albo wciąż je prowadzić. Sprawdź na serwerze plik \"%1\": jeśli "
                         "istnieje, może być kompletny, niekompletny albo jeszcze zapisywany; "
                         "nie usuwaj go, dopóki serwer może go zapisywać.\r\nKomunikat "
                         "klienta:\r\n%2")
              .arg(database, statusMessage),
          sqlCode),
      database_(database) {}

} // namespace rozpakuj

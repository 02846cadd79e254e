// Loading the client library and binding its entry points.
#include "ClientLibrary.h"
#include "EFIBClientError.h"
#include "SkipForWant.h"
#include "TRestoreService.h"
#include "core/Exception.h"

#include <QtTest>

using namespace rozpakuj;

// Tests how ClientLibrary chooses its file and how it fails. The file comes from the variable
// named by FileNameVariable, or from a default name when that variable is unset. A missing file
// surfaces as EFIBClientError from TRestoreService's constructor. A library that loads but lacks
// the service calls fails only when the service is activated. A missing required entry point is an
// EOSError. init clears the variable before every test so that one test's setting cannot leak into
// the next.
class TestRestoreClientLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { qunsetenv(ClientLibrary::FileNameVariable); }

    void defaultFileName() {
        // With the variable unset the default name is used; once it is set, its value is used
        // exactly as given.
        QCOMPARE(ClientLibrary::fileNameToLoad(), QStringLiteral("libfbclient.so.2"));
        qputenv(ClientLibrary::FileNameVariable, "/x/y.so");
        QCOMPARE(ClientLibrary::fileNameToLoad(), QStringLiteral("/x/y.so"));
    }

    void missingLibraryNamesTheFileSought() {
        qputenv(ClientLibrary::FileNameVariable, "/nonexistent/libx.so");
        try {
            TRestoreService service;
            QFAIL("no exception");
        } catch (const EFIBClientError& error) {
            QCOMPARE(error.message(),
                     QStringLiteral("InterBase library /nonexistent/libx.so not found in the "
                                    "path. Please install InterBase to use this functionality"));
            QCOMPARE(error.messageId(), ClientMessage::LibraryNotFound);
        }
    }

    void realLibraryHasServiceCalls() {
        std::optional<ClientLibrary> library;
        try {
            // The real library may be absent on a test machine, so a client error skips the test
            // instead of failing it.
            library.emplace();
        } catch (const EFIBClientError& error) {
            ROZPAKUJ_SKIP_FOR_WANT(error.message());
        }
        QVERIFY(library->hasServiceCalls());
        const char bytes[] = {0x2C, 0x01};
        // Calling a bound entry point with known bytes shows that the binding actually works, not
        // only that a symbol was found.
        QCOMPARE(library->vaxInteger(bytes, 2), 300L);
    }

    // The same client error whether the engine would run in this process or
    // in the engine child: no child is started for a library without them.
    void libraryWithoutServiceCalls_data() {
        QTest::addColumn<QString>("engineChild");
        QTest::newRow("in process") << QString();
        QTest::newRow("engine child") << QStringLiteral("/nonexistent/rozpakuj-engine");
    }

    void libraryWithoutServiceCalls() {
        QFETCH(QString, engineChild);
        ClientLibrary library(QStringLiteral(ROZPAKUJ_FAKE_CLIENT_OLD));
        QVERIFY(!library.hasServiceCalls());
        TRestoreService service(
            std::make_unique<ClientLibrary>(QStringLiteral(ROZPAKUJ_FAKE_CLIENT_OLD)));
        service.setParams({"user_name=SYSDBA"});
        // The child path does not exist, so starting a child would fail in some other way; getting
        // the same client error in both rows shows that the check comes first.
        service.setEngineChild(engineChild);
        try {
            service.setActive(true);
            QFAIL("no exception");
        } catch (const EFIBClientError& error) {
            QCOMPARE(error.message(),
                     QStringLiteral("isc_service_attach is an InterBase6 function. Please upgrade "
                                    "to InterBase6 to use this functonality"));
            QCOMPARE(error.messageId(), ClientMessage::InterBase6Function);
        }
        QVERIFY(!service.active());
    }

    void missingEntryPointIsAnOsError() {
        try {
            ClientLibrary library(QStringLiteral(ROZPAKUJ_FAKE_CLIENT_NO_SQLCODE));
            QFAIL("no exception");
        } catch (const EOSError& error) {
            // The message begins with the nonzero system code in exactly this format and then
            // names the missing isc_sqlcode symbol.
            QVERIFY(error.errorCode() != 0);
            QVERIFY2(error.message().startsWith(
                         QStringLiteral("System Error.  Code: %1.\r\n").arg(error.errorCode())),
                     qPrintable(error.message()));
            QVERIFY(error.message().contains("isc_sqlcode"));
        }
    }
};

QTEST_APPLESS_MAIN(TestRestoreClientLibrary)
#include "tst_restore_client_library.moc"

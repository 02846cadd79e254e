// Names as the source spells them: mangled symbols and type names read, any
// other text left as it came.
#include "capture/Demangle.h"

#include <QtTest>

#include <stdexcept>
#include <typeinfo>

namespace rozpakuj::probe {
// Empty class whose typeid name feeds the "class of ours" row, so a type nested in this project's
// namespaces is covered.
struct Thing {};
} // namespace rozpakuj::probe

// Table-driven test of demangled(): each row pairs raw bytes with the text that must come back,
// and nullIsEmpty checks the null pointer separately.
class TestDemangle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void demangled_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("function") << QByteArray("_ZN8rozpakuj7restoreEPKci")
                                  << QStringLiteral("rozpakuj::restore(char const*, int)");
        // These typeid names are type encodings, not function symbols, so demangled() must read
        // both kinds.
        QTest::newRow("standard class") << QByteArray(typeid(std::runtime_error).name())
                                        << QStringLiteral("std::runtime_error");
        QTest::newRow("class of ours") << QByteArray(typeid(rozpakuj::probe::Thing).name())
                                       << QStringLiteral("rozpakuj::probe::Thing");
        QTest::newRow("built-in type, as thrown")
            << QByteArray(typeid(int).name()) << QStringLiteral("int");
        // Text that is not a mangled name passes through unchanged.
        QTest::newRow("C function") << QByteArray("main") << QStringLiteral("main");
        // Cut-off or malformed mangled names are not an error: the input comes back as given.
        QTest::newRow("cut-off mangled name")
            << QByteArray("_ZN8rozpakuj7rest") << QStringLiteral("_ZN8rozpakuj7rest");
        QTest::newRow("garbage") << QByteArray("_Z!!?@") << QStringLiteral("_Z!!?@");
        // The expected QString holds these characters, so the bytes must be read as UTF-8 and not
        // cut short to compare equal.
        QTest::newRow("not ASCII, left whole") << QByteArray("zażółć") << QStringLiteral("zażółć");
        QTest::newRow("empty") << QByteArray("") << QString();
    }

    void demangled() {
        QFETCH(QByteArray, name);
        QFETCH(QString, expected);
        // constData() passes a NUL-terminated C string, the form demangled() takes.
        QCOMPARE(rozpakuj::errorreport::demangled(name.constData()), expected);
    }

    // A null name must give an empty QString.
    void nullIsEmpty() { QCOMPARE(rozpakuj::errorreport::demangled(nullptr), QString()); }
};

QTEST_APPLESS_MAIN(TestDemangle)
#include "tst_demangle.moc"

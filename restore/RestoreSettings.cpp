#include "RestoreSettings.h"

#include "EFIBClientError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace rozpakuj {
namespace {

QString nameOf(const QString& line) {
    QString name = line.section(QLatin1Char('='), 0, 0).trimmed().toLower();
    if (name.startsWith(QLatin1String("isc_spb_")))
        name.remove(0, 8);
    return name;
}

void replaceLine(QStringList& lines, const QString& name, const QString& value) {
    lines.removeIf([&](const QString& line) { return nameOf(line) == name; });
    lines.append(name + QLatin1Char('=') + value);
}

} // namespace

QString RestoreSettings::defaultPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(FileName));
}

QStringList RestoreSettings::load(const QString& path) {
    const bool userSet = qEnvironmentVariableIsSet("ISC_USER");
    const bool passwordSet = qEnvironmentVariableIsSet("ISC_PASSWORD");

    QStringList lines;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n'));
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')))
                lines.append(line);
        }
    } else if (!userSet || !passwordSet) {
        throw EFIBClientError(
            ClientMessage::SettingsMissing,
            QStringLiteral("nie można odczytać pliku %1").arg(QDir::toNativeSeparators(path)));
    }
    if (userSet)
        replaceLine(lines, QStringLiteral("user_name"), qEnvironmentVariable("ISC_USER"));
    if (passwordSet)
        replaceLine(lines, QStringLiteral("password"), qEnvironmentVariable("ISC_PASSWORD"));
    return lines;
}

} // namespace rozpakuj

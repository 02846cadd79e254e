#include "RestoreSettings.h"

#include "AttachBlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace rozpakuj {
namespace {

void replaceLine(QStringList& lines, const QString& name, const QString& value) {
    lines.removeIf([&](const QString& line) { return AttachBlock::paramName(line) == name; });
    lines.append(name + QLatin1Char('=') + value);
}

} // namespace

QStringList RestoreSettings::searchPath() {
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(FileName)),
            QStringLiteral(ROZPAKUJ_INSTALLED_SETTINGS_FILE)};
}

QStringList RestoreSettings::environmentLogin() {
    QStringList login;
    if (qEnvironmentVariableIsSet("ISC_USER"))
        login.append(QStringLiteral("user_name=") + qEnvironmentVariable("ISC_USER"));
    if (qEnvironmentVariableIsSet("ISC_PASSWORD"))
        login.append(QStringLiteral("password=") + qEnvironmentVariable("ISC_PASSWORD"));
    return login;
}

RestoreSettings RestoreSettings::read(const QStringList& candidates) {
    RestoreSettings settings;
    settings.file = candidates.isEmpty() ? QString() : candidates.last();
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            settings.file = candidate;
            break;
        }
    }

    QFile file(settings.file);
    settings.readable =
        !settings.file.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text);
    while (settings.readable && !file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n'));
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (AttachBlock::paramName(line) == QLatin1String(ServerSetting))
            settings.server = line.section(QLatin1Char('='), 1).trimmed();
        else
            settings.params.append(line);
    }

    if (qEnvironmentVariableIsSet("ISC_USER"))
        replaceLine(settings.params, QStringLiteral("user_name"), qEnvironmentVariable("ISC_USER"));
    if (qEnvironmentVariableIsSet("ISC_PASSWORD"))
        replaceLine(settings.params, QStringLiteral("password"),
                    qEnvironmentVariable("ISC_PASSWORD"));
    return settings;
}

} // namespace rozpakuj

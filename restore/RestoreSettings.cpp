/*
 * Finds the restore settings file, parses it into a RestoreSettings, and lets the environment's
 * login override the file's. read() walks the candidates in order and stops at the first one
 * SettingsFile reports as anything but absent. It parses lines only when that reading succeeded:
 * the server line is kept apart and every other non-comment line becomes a parameter line.
 * environmentLogin() builds the same login lines from the environment alone.
 */
#include "RestoreSettings.h"

#include "AttachBlock.h"
#include "SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

namespace rozpakuj {
namespace {

// Removes every line whose parameter name is `name`, duplicates included, then appends one
// "name=value" line, so the environment's value is the only one and comes last.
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
    // If no candidate is found, `file` stays the last candidate, which is the installed path with
    // searchPath(); an empty list leaves it empty.
    settings.file = candidates.isEmpty() ? QString() : candidates.last();
    SettingsFile::Reading reading;
    for (const QString& candidate : candidates) {
        reading = SettingsFile::read(candidate);
        if (reading.outcome != SettingsFile::Outcome::Absent) {
            settings.file = candidate;
            break;
        }
    }
    settings.readable = reading.outcome == SettingsFile::Outcome::Read;
    if (!reading.refusal.isEmpty())
        settings.refusal = reading.refusal;

    QTextStream lines(&reading.content);
    // Because the loop tests `readable`, a refused or absent file yields no server and no
    // parameter lines.
    for (QString line; settings.readable && lines.readLineInto(&line);) {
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

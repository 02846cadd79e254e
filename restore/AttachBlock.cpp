#include "AttachBlock.h"

#include "EFIBClientError.h"

#include <ibase.h>

namespace rozpakuj {
namespace {

void appendItem(QByteArray& block, char tag, const QString& name, const QByteArray& value) {
    if (value.size() > AttachBlock::MaxValueLength)
        throw EFIBClientError(ClientMessage::ItemTooLong,
                              QStringLiteral("%1 ma %2 bajtów, najwyżej %3")
                                  .arg(name)
                                  .arg(value.size())
                                  .arg(AttachBlock::MaxValueLength));
    block.append(tag);
    block.append(static_cast<char>(value.size()));
    block.append(value);
}

} // namespace

QString AttachBlock::paramName(const QString& line) {
    QString name = line.section(QLatin1Char('='), 0, 0).trimmed().toLower();
    if (name.startsWith(QLatin1String("isc_spb_")))
        name.remove(0, 8);
    return name;
}

QByteArray AttachBlock::build(const QStringList& params, FileNames fileNames) {
    QByteArray block;
    block.append(char(isc_spb_version));
    block.append(char(isc_spb_current_version));
    for (const QString& line : params) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString name = paramName(line);
        if (name.isEmpty())
            continue;
        const QByteArray value = equals < 0 ? QByteArray() : line.mid(equals + 1).toUtf8();
        if (name == QLatin1String("user_name"))
            appendItem(block, char(isc_spb_user_name), name, value);
        else if (name == QLatin1String("password"))
            appendItem(block, char(isc_spb_password), name, value);
        else
            throw EFIBClientError(ClientMessage::UnknownParameter, name);
    }
    if (fileNames == FileNames::Utf8) {
        block.append(char(isc_spb_utf8_filename));
        block.append('\0');
    }
    if (block.size() > MaxLength)
        throw EFIBClientError(ClientMessage::RequestTooLong,
                              QStringLiteral("blok logowania ma %1 bajtów, najwyżej %2")
                                  .arg(block.size())
                                  .arg(MaxLength));
    return block;
}

} // namespace rozpakuj

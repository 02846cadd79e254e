/*
 * Builds the parameter blocks of a Firebird service attach and of a database attach: a version
 * byte or two, then login items, then options. Each line is split at its first "=" into a name and
 * a value. A known name becomes a tag, a one-byte length and the value bytes, and any other
 * non-blank name throws. Each value is limited to 255 bytes and the whole block to MaxLength, and
 * the error texts name the item without quoting its value.
 */
#include "AttachBlock.h"

#include "EFIBClientError.h"

#include <ibase.h>

namespace rozpakuj {
namespace {

// The length is one byte: a 300-byte password throws ItemTooLong with "password", 300 and 255.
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

struct LoginTags {
    char userName;
    char password;
};

void appendLogin(QByteArray& block, const QStringList& params, LoginTags tags) {
    for (const QString& line : params) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString name = AttachBlock::paramName(line);
        // Lines such as "" or "=x" have a blank name and add nothing.
        if (name.isEmpty())
            continue;
        // A line without "=" gives an empty item; "password=a=b" keeps "a=b" whole as the value.
        const QByteArray value = equals < 0 ? QByteArray() : line.mid(equals + 1).toUtf8();
        if (name == QLatin1String("user_name"))
            appendItem(block, tags.userName, name, value);
        else if (name == QLatin1String("password"))
            appendItem(block, tags.password, name, value);
        else
            throw EFIBClientError(ClientMessage::UnknownParameter, name);
    }
}

void requireLength(const QByteArray& block) {
    if (block.size() > AttachBlock::MaxLength)
        throw EFIBClientError(ClientMessage::RequestTooLong,
                              QStringLiteral("blok logowania ma %1 bajtów, najwyżej %2")
                                  .arg(block.size())
                                  .arg(AttachBlock::MaxLength));
}

} // namespace

QString AttachBlock::paramName(const QString& line) {
    // " ISC_SPB_User_Name = x" becomes "user_name"; the leading 8 characters "isc_spb_" are
    // dropped.
    QString name = line.section(QLatin1Char('='), 0, 0).trimmed().toLower();
    if (name.startsWith(QLatin1String("isc_spb_")))
        name.remove(0, 8);
    return name;
}

QByteArray AttachBlock::build(const QStringList& params, FileNames fileNames, int connectTimeout) {
    QByteArray block;
    block.append(char(isc_spb_version));
    block.append(char(isc_spb_current_version));
    appendLogin(block, params, {char(isc_spb_user_name), char(isc_spb_password)});
    if (fileNames == FileNames::Utf8) {
        // A flag item with a zero length and no value.
        block.append(char(isc_spb_utf8_filename));
        block.append('\0');
    }
    if (connectTimeout > 0) {
        block.append(char(isc_spb_connect_timeout));
        // Four bytes, least significant first: 300 seconds (0x12C) become 2C 01 00 00.
        block.append(char(4));
        for (int shift = 0; shift < 32; shift += 8)
            block.append(char((quint32(connectTimeout) >> shift) & 0xFF));
    }
    // Checked once, after every item is in.
    requireLength(block);
    return block;
}

QByteArray AttachBlock::buildForDatabase(const QStringList& params) {
    QByteArray block;
    block.append(char(isc_dpb_version1));
    appendLogin(block, params, {char(isc_dpb_user_name), char(isc_dpb_password)});
    // A database block always asks for UTF-8 file names.
    block.append(char(isc_dpb_utf8_filename));
    block.append('\0');
    requireLength(block);
    return block;
}

} // namespace rozpakuj

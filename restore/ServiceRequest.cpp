/*
 * Builds start requests for the service manager as byte strings: an action byte followed by tagged
 * items. Numbers are written as a tag and four little-endian bytes. Paths are written as a tag, a
 * two-byte little-endian length and the path's bytes in the system's file-name encoding. Each
 * request passes through checked, so a caller either gets a request within MaxLength or an
 * exception.
 */
#include "ServiceRequest.h"

#include "EFIBClientError.h"

#include <QFile>

#include <ibase.h>

namespace rozpakuj {
namespace {

void appendNumber(QByteArray& request, char tag, quint32 value) {
    request.append(tag);
    // Low byte first: 0x00010203 becomes 03 02 01 00.
    for (int shift = 0; shift < 32; shift += 8)
        request.append(static_cast<char>((value >> shift) & 0xFF));
}

void appendPath(QByteArray& request, char tag, const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    // The length field has 16 bits, so 65535 bytes is the most it can hold. The message quotes
    // only the first 80 characters of the path, followed by an ellipsis.
    if (bytes.size() > ServiceRequest::MaxItemLength)
        throw EFIBClientError(ClientMessage::ItemTooLong,
                              QStringLiteral("ścieżka ma %1 bajtów, najwyżej %2: %3")
                                  .arg(bytes.size())
                                  .arg(ServiceRequest::MaxItemLength)
                                  .arg(path.left(80) + QStringLiteral("…")));
    request.append(tag);
    // The length is written low byte first, like the numbers.
    request.append(static_cast<char>(bytes.size() & 0xFF));
    request.append(static_cast<char>((bytes.size() >> 8) & 0xFF));
    request.append(bytes);
}

void appendPaths(QByteArray& request, char tag, const QStringList& lines) {
    for (const QString& line : ServiceRequest::sentLines(lines))
        appendPath(request, tag, line);
}

QByteArray checked(QByteArray request) {
    if (request.size() > ServiceRequest::MaxLength)
        throw EFIBClientError(ClientMessage::RequestTooLong,
                              QStringLiteral("%1 bajtów, najwyżej %2")
                                  .arg(request.size())
                                  .arg(ServiceRequest::MaxLength));
    return request;
}

} // namespace

QStringList ServiceRequest::sentLines(const QStringList& lines) {
    QStringList sent;
    for (const QString& line : lines) {
        // A line of spaces is dropped, but " a.fbk " is sent with its spaces kept.
        if (!line.trimmed().isEmpty())
            sent.append(line);
    }
    return sent;
}

QByteArray ServiceRequest::restore(const Restore& settings) {
    QByteArray request;
    request.append(char(isc_action_svc_restore));
    appendNumber(request, char(isc_spb_options), settings.options);
    // One item is written per backup file and per database name, in list order.
    appendPaths(request, char(isc_spb_bkp_file), settings.backupFiles);
    appendPaths(request, char(isc_spb_dbname), settings.databaseNames);
    if (settings.verbose)
        request.append(char(isc_spb_verbose));
    // A page size or buffer count of zero or less writes no item at all.
    if (settings.pageSize > 0)
        appendNumber(request, char(isc_spb_res_page_size), quint32(settings.pageSize));
    if (settings.pageBuffers > 0)
        appendNumber(request, char(isc_spb_res_buffers), quint32(settings.pageBuffers));
    return checked(std::move(request));
}

QByteArray ServiceRequest::headerStatistics(const QString& database) {
    QByteArray request;
    request.append(char(isc_action_svc_db_stats));
    appendPath(request, char(isc_spb_dbname), database);
    // The statistics option asks for header pages only.
    appendNumber(request, char(isc_spb_options), isc_spb_sts_hdr_pages);
    return checked(std::move(request));
}

} // namespace rozpakuj

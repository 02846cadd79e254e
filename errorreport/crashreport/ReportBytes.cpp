/*
 * Writes a Report through QDataStream as magic, version, field count with name and value pairs,
 * then section count with title and text pairs. It parses the same layout back and refuses
 * anything else.
 */
#include "crashreport/ReportBytes.h"

#include <QDataStream>
#include <QIODevice>

namespace rozpakuj::errorreport {

namespace {
constexpr quint32 Magic = 0x52425954; // "RBYT"
constexpr quint16 Version = 1;
} // namespace

QByteArray ReportBytes::of(const Report& report) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Both sides pin the stream version so the string encoding stays the same whichever Qt writes
    // or reads.
    out.setVersion(QDataStream::Qt_6_0);
    out << Magic << Version << quint32(report.fields.size());
    for (const ReportField& field : report.fields)
        out << field.name << field.value;
    out << quint32(report.sections.size());
    for (const ReportSection& section : report.sections)
        out << section.title << section.text;
    return bytes;
}

std::optional<Report> ReportBytes::read(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 version = 0;
    quint32 count = 0;
    in >> magic >> version >> count;
    if (magic != Magic || version != Version)
        return std::nullopt;
    Report report;
    // The count comes from the bytes; the status check ends the loop at the first failed read
    // rather than running up to a large count.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        ReportField field;
        in >> field.name >> field.value;
        report.fields.append(field);
    }
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        ReportSection section;
        in >> section.title >> section.text;
        report.sections.append(section);
    }
    // Refuses a truncated stream, trailing bytes, and a report without any fields.
    if (in.status() != QDataStream::Ok || !in.atEnd() || report.fields.isEmpty())
        return std::nullopt;
    return report;
}

} // namespace rozpakuj::errorreport

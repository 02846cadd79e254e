#include "mail/MailtoUrl.h"

#include <QUrl>

#include <algorithm>

namespace rozpakuj::errorreport {

namespace {

QString withCrLf(const QString& text) {
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(u'\r', u'\n');
    out.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return out;
}

// Encoded length of one code point: 1 for an unreserved ASCII character,
// otherwise 3 per UTF-8 byte.
qsizetype encodedLength(char32_t cp) {
    if (cp < 0x80) {
        const bool unreserved = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
                                (cp >= '0' && cp <= '9') || cp == '-' || cp == '.' || cp == '_' ||
                                cp == '~';
        return unreserved ? 1 : 3;
    }
    if (cp < 0x800)
        return 6;
    if (cp < 0x10000)
        return 9;
    return 12;
}

// The longest prefix of `text` whose encoding takes at most `budget`
// characters; never splits a surrogate pair.
QString prefixWithin(const QString& text, qsizetype budget) {
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        char32_t cp = text[i].unicode();
        qsizetype units = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        } else if (text[i].isSurrogate()) {
            cp = 0xfffd; // a lone surrogate goes out as the replacement character
        }
        const qsizetype len = encodedLength(cp);
        if (used + len > budget)
            break;
        used += len;
        i += units;
    }
    return text.left(i);
}

} // namespace

QString MailtoUrl::encode(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString MailtoUrl::buildKeepingNewest(const QString& recipient, const QString& subject,
                                      const QString& head, const QStringList& parts,
                                      const QString& cutMarker, KeyStyle style,
                                      qsizetype maxLength) {
    const QString whole = head + parts.join(QString());
    const qsizetype linkHead = build(recipient, subject, QString(), QString(), style).size();
    if (parts.isEmpty() || linkHead + encode(withCrLf(whole)).size() <= maxLength)
        return build(recipient, subject, whole, cutMarker, style, maxLength);
    // The marker stands on a line of its own before what is kept.
    const QString cutHead = head + cutMarker + u'\n';
    // Room left for the body after the link's head and the marker.
    qsizetype room = maxLength - linkHead - encode(withCrLf(cutHead)).size();
    qsizetype first = parts.size();
    while (first > 0) {
        const qsizetype needed = encode(withCrLf(parts[first - 1])).size();
        if (needed > room)
            break;
        room -= needed;
        --first;
    }
    if (first == parts.size()) // not even the newest part fits whole
        return build(recipient, subject, cutHead + parts.constLast(), cutMarker, style, maxLength);
    return build(recipient, subject, cutHead + parts.sliced(first).join(QString()), cutMarker,
                 style, maxLength);
}

QString MailtoUrl::buildDroppingParts(const QString& recipient, const QString& subject,
                                      const QList<Part>& parts, const QString& cutMarker,
                                      KeyStyle style, qsizetype maxLength) {
    const qsizetype linkHead = build(recipient, subject, QString(), QString(), style).size();
    const auto encodedSize = [](const QString& body) { return encode(withCrLf(body)).size(); };

    QList<bool> dropped(parts.size(), false);
    // The body without the dropped pieces, the marker once for each run of them; the piece
    // `cut` (if any) stands as `cutText` with the marker behind it.
    const auto assemble = [&](qsizetype cut, const QString& cutText) {
        QString body;
        bool markerDue = false;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (dropped[i]) {
                markerDue = true;
                continue;
            }
            if (markerDue)
                body += cutMarker + u'\n';
            markerDue = i == cut;
            body += markerDue ? cutText : parts[i].text;
        }
        if (markerDue)
            body += cutMarker;
        return body;
    };
    QString body = assemble(-1, {});
    if (linkHead + encodedSize(body) <= maxLength)
        return build(recipient, subject, body, cutMarker, style, maxLength);

    QList<qsizetype> order;
    for (qsizetype i = 0; i < parts.size(); ++i)
        if (parts[i].dropOrder > 0)
            order << i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return parts[a].dropOrder != parts[b].dropOrder ? parts[a].dropOrder < parts[b].dropOrder
                                                        : a > b;
    });
    for (qsizetype n = 0; n < order.size(); ++n) {
        const qsizetype candidate = order[n];
        if (n + 1 == order.size()) {
            // The most useful droppable piece: as much of it as fits, cut at its end.
            const qsizetype room = maxLength - linkHead - encodedSize(assemble(candidate, {}));
            if (room > 0) {
                QString kept = prefixWithin(withCrLf(parts[candidate].text), room);
                if (kept.endsWith(u'\r')) // half a line break would grow into a whole one
                    kept.chop(1);
                return build(recipient, subject, assemble(candidate, kept), cutMarker, style,
                             maxLength);
            }
        }
        dropped[candidate] = true;
        body = assemble(-1, {});
        if (linkHead + encodedSize(body) <= maxLength)
            break;
    }
    // When the pieces always kept do not fit alone, build() cuts the body at its end.
    return build(recipient, subject, body, cutMarker, style, maxLength);
}

QString MailtoUrl::build(const QString& recipient, const QString& subject, const QString& body,
                         const QString& cutMarker, KeyStyle style, qsizetype maxLength) {
    const bool lower = style == KeyStyle::Lower;
    QString head = QStringLiteral("mailto:") +
                   QString::fromLatin1(QUrl::toPercentEncoding(recipient, "@")) +
                   (lower ? QStringLiteral("?subject=") : QStringLiteral("?Subject=")) +
                   encode(subject) + (lower ? QStringLiteral("&body=") : QStringLiteral("&Body="));

    const QString fullBody = withCrLf(body);
    QString encodedBody = encode(fullBody);
    if (head.size() + encodedBody.size() > maxLength) {
        const QString marker = withCrLf(cutMarker);
        const QString encodedMarker = encode(marker);
        // When even the head and the marker do not fit, the body is the marker
        // alone: a too long link is better than one that hides the cut.
        const qsizetype budget =
            std::max<qsizetype>(0, maxLength - head.size() - encodedMarker.size());
        encodedBody = encode(prefixWithin(fullBody, budget)) + encodedMarker;
    }
    return head + encodedBody;
}

} // namespace rozpakuj::errorreport

/*
 * Converts text to and from a one-line escaped form. A shared table holds the named escapes, and
 * any other code below 0x20, or DEL, becomes \xHH in lowercase hex. unescape walks the input once,
 * rejecting raw control characters, a trailing backslash, unknown letters and any \x form escape()
 * would not produce.
 */
#include "core/TextEscape.h"

#include <algorithm>
#include <array>

namespace rozpakuj::TextEscape {

namespace {

struct NamedEscape {
    char16_t raw;
    char16_t name; // the letter after the backslash
};
constexpr std::array<NamedEscape, 4> namedEscapes{
    {{u'\\', u'\\'}, {u'\n', u'n'}, {u'\r', u'r'}, {u'\t', u't'}}};

bool isControl(uint code) {
    return code < 0x20 || code == 0x7f;
}

bool isHexDigit(QChar c) {
    // Lowercase only, matching what arg(..., 16) writes, so "\x1F" is rejected.
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

} // namespace

QString escape(QStringView text) {
    QString out;
    out.reserve(text.size());
    // Example: a tab becomes "\t", code 0x01 becomes "\x01", and DEL becomes "\x7f".
    for (const QChar c : text) {
        const auto named = std::find_if(namedEscapes.begin(), namedEscapes.end(),
                                        [c](const NamedEscape& e) { return e.raw == c; });
        if (named != namedEscapes.end()) {
            out += u'\\';
            out += QChar(named->name);
        } else if (isControl(c.unicode()))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

std::optional<QString> unescape(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isControl(c.unicode()))
            return std::nullopt; // we never write raw control characters
        if (c != u'\\') {
            out += c;
            continue;
        }
        // A backslash at the very end has no letter after it.
        if (++i == text.size())
            return std::nullopt;
        const QChar letter = text[i];
        const auto named =
            std::find_if(namedEscapes.begin(), namedEscapes.end(),
                         [letter](const NamedEscape& e) { return e.name == letter; });
        if (named != namedEscapes.end()) {
            out += QChar(named->raw);
            continue;
        }
        // i points at the 'x', so i + 2 must still be inside the text for both hex digits to
        // exist.
        if (letter != u'x' || i + 2 >= text.size() || !isHexDigit(text[i + 1]) ||
            !isHexDigit(text[i + 2]))
            return std::nullopt;
        const uint code = text.sliced(i + 1, 2).toUInt(nullptr, 16);
        // Only what escape() writes this way is accepted, so parsing and
        // writing again gives the same bytes.
        if (!isControl(code) || code == '\n' || code == '\r' || code == '\t')
            return std::nullopt;
        out += QChar(code);
        // Skips the two hex digits; the loop's own ++i then moves past the last one.
        i += 2;
    }
    return out;
}

} // namespace rozpakuj::TextEscape

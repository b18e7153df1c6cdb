#include "forms/clipboard_text.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace {

constexpr char esc = '\x1b';

// The charset a "text/plain; charset=..." format names, as written; empty for any other
// format.
QString CharsetOf(const QString& format)
{
    static const QRegularExpression pattern(
        R"re(^\s*text/plain\s*;(?:.*;)?\s*charset\s*=\s*"?([^";\s]+)"?\s*(?:;.*)?$)re",
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(format);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool IsUtf8(const QString& charset)
{
    return charset.compare("utf-8", Qt::CaseInsensitive) == 0 ||
           charset.compare("utf8", Qt::CaseInsensitive) == 0;
}

std::optional<QString> Decoded(const QByteArray& bytes, const QString& charset)
{
    QStringDecoder decoder(charset.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

// The toolkit's own "text/plain": where it read an owner's UTF-8 or COMPOUND_TEXT reply
// to TEXT as Latin-1, the bytes it read are decoded again as what they are. A Latin-1 text
// that also reads as UTF-8 with a character beyond ASCII would need a capital letter of
// U+00C2..U+00F4 followed by a C1 control or a sign of U+00A0..U+00BF: not a text anyone
// writes.
QString ToolkitText(const QMimeData& source)
{
    QString text = source.text();
    const bool bytes =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    if (!bytes)
        return text;
    const QByteArray latin1 = text.toLatin1();
    if (latin1.contains(esc)) {
        if (std::optional<QString> compound = FromCompoundText(latin1))
            return *compound;
    }
    const bool beyondAscii =
        std::any_of(latin1.begin(), latin1.end(), [](char c) { return c & 0x80; });
    if (beyondAscii) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString decoded = utf8.decode(latin1);
        if (!utf8.hasError())
            return decoded;
    }
    return text;
}

} // namespace

std::optional<QString> ClipboardText(const QMimeData& source)
{
    const QStringList formats = source.formats();
    for (const QString& format : formats) {
        if (IsUtf8(CharsetOf(format)))
            if (std::optional<QString> text = Decoded(source.data(format), "UTF-8"))
                return text;
    }
    if (source.hasText())
        return ToolkitText(source);
    if (formats.contains("COMPOUND_TEXT"))
        if (std::optional<QString> text = FromCompoundText(source.data("COMPOUND_TEXT")))
            return text;
    for (const QString& format : formats) {
        const QString charset = CharsetOf(format);
        if (!charset.isEmpty())
            if (std::optional<QString> text = Decoded(source.data(format), charset))
                return text;
    }
    return std::nullopt;
}

// The state of a COMPOUND_TEXT decoder starts with ASCII on the left half and the right
// half of Latin-1 on the right; a program's reply names others with escapes, of which
// UTF-8 (ESC % G, back with ESC % @) and those two are understood.
std::optional<QString> FromCompoundText(const QByteArray& bytes)
{
    QString text;
    for (qsizetype i = 0; i < bytes.size();) {
        const QByteArrayView rest = QByteArrayView(bytes).sliced(i);
        if (rest.startsWith("\x1b%G")) {
            const qsizetype end = bytes.indexOf("\x1b%@", i + 3);
            const qsizetype stop = end < 0 ? bytes.size() : end;
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text += utf8.decode(QByteArrayView(bytes).sliced(i + 3, stop - i - 3));
            if (utf8.hasError())
                return std::nullopt;
            i = end < 0 ? stop : stop + 3;
        } else if (rest.startsWith("\x1b(B") || rest.startsWith("\x1b-A")) {
            i += 3;
        } else if (rest[0] == esc || (uchar(rest[0]) >= 0x80 && uchar(rest[0]) < 0xA0)) {
            return std::nullopt; // another character set, or a C1 control (a direction)
        } else if (rest[0] != '\0') {
            text += QChar(uchar(rest[0]));
            ++i;
        } else {
            ++i;
        }
    }
    return text;
}

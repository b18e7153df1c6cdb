#include "forms/tmemo.h"

#include "forms/property_values.h"

#include "forms/memo_layout.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstring>

namespace {

// Rewrites, in place, the UTF-8 encodings of the line and paragraph separators (U+2028:
// E2 80 A8, U+2029: E2 80 A9) as CR LF and returns the new size. A byte E2 only ever
// starts a sequence, so each one found is looked at with the two bytes after it.
qsizetype SeparatorsToCrLf(char* text, qsizetype size)
{
    const char* in = text;
    const char* const end = text + size;
    char* out = text;
    while (in != end) {
        const char* lead = static_cast<const char*>(std::memchr(in, 0xE2, std::size_t(end - in)));
        if (lead == nullptr)
            lead = end;
        if (out != in)
            std::memmove(out, in, std::size_t(lead - in));
        out += lead - in;
        in = lead;
        if (in == end)
            break;
        if (end - in >= 3 && in[1] == '\x80' && (in[2] == '\xA8' || in[2] == '\xA9')) {
            *out++ = '\r';
            *out++ = '\n';
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    return out - text;
}

// The size of `text` in UTF-8 once the separators are CR LF: a lone surrogate, which
// becomes "?", takes one byte; a pair four.
std::size_t Utf8Size(QStringView text)
{
    std::size_t size = 0;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            size += 1;
        else if (c < 0x800)
            size += 2;
        else if (c == 0x2028 || c == 0x2029)
            size += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < length &&
                 QChar::isLowSurrogate(text[i + 1].unicode())) {
            size += 4;
            ++i;
        } else if (QChar::isSurrogate(c))
            size += 1;
        else
            size += 3;
    }
    return size;
}

} // namespace

TMemo::TMemo(TComponent* AOwner, QWidget* parent) : QPlainTextEdit(parent), TControl(AOwner)
{
    auto* doc = new QTextDocument(this);
    doc->setDocumentLayout(new MemoLayout(doc, *viewport()));
    setDocument(doc);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

std::string TMemo::Text() const
{
    // Read in pieces straight into the string handed out: a copy of the whole raw text
    // first (twice the size in UTF-16) and a UTF-8 copy of that cost a 10 MB script a
    // tenth of its run time and three times its size in memory.
    std::size_t size = 0;
    ForEachPiece([&size](QStringView piece) { size += Utf8Size(piece); });
    std::string text;
    text.reserve(size);
    ForEachPiece([&text](QStringView piece) {
        QByteArray bytes = piece.toUtf8();
        text.append(bytes.constData(), std::size_t(SeparatorsToCrLf(bytes.data(), bytes.size())));
    });
    return text;
}

void TMemo::ForEachPiece(const std::function<void(QStringView)>& use) const
{
    // The raw text keeps every character as typed (no-break spaces included) and marks
    // line ends with the paragraph separator; soft wraps are not in it. The end of the
    // last paragraph is no character.
    constexpr int pieceLength = 16384;
    QTextDocument& doc = *document();
    const int length = doc.characterCount() - 1;
    QTextCursor cursor(&doc);
    for (int from = 0; from < length;) {
        int to = std::min(length, from + pieceLength);
        if (to < length && doc.characterAt(to - 1).isHighSurrogate())
            --to; // a surrogate pair stays in one piece
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        use(cursor.selectedText());
        from = to;
    }
}

void TMemo::SetLines(const std::vector<std::string>& lines)
{
    QString text;
    for (const std::string& line : lines)
        text += QString::fromStdString(line) + QLatin1Char('\n');
    setPlainText(text);
}

bool TMemo::SetProperty(const std::string& name, const FormValue& value)
{
    if (name == "Lines.Strings")
        SetLines(StringListValue(value));
    else
        return TControl::SetProperty(name, value);
    return true;
}

#include "forms/tmemo.h"

#include "forms/property_values.h"

#include <QMimeData>
#include <QTextDocument>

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

} // namespace

TMemo::TMemo(TComponent* AOwner, QWidget* parent) : QPlainTextEdit(parent), TControl(AOwner)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

std::string TMemo::Text() const
{
    // The raw text keeps every character as typed (no-break spaces included) and marks
    // line ends with the paragraph separator; soft wraps are not in it. The separators
    // become CR LF after the conversion, in one pass over the bytes: QString::replace with
    // a longer text moves the whole rest of the string for every thousand lines, which
    // made big scripts take time growing with the square of their size.
    QByteArray text = document()->toRawText().toUtf8();
    return std::string(text.constData(), std::size_t(SeparatorsToCrLf(text.data(), text.size())));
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

bool TMemo::canInsertFromMimeData(const QMimeData* source) const
{
    return source != nullptr && source->hasText();
}

// With nothing copied, or its owner gone, X11 hands the toolkit a clipboard with no formats
// at all, and its own paste takes the first of them: a crash on Ctrl+V, Shift+Insert or a
// middle click. Only text reaches it here.
void TMemo::insertFromMimeData(const QMimeData* source)
{
    if (canInsertFromMimeData(source))
        QPlainTextEdit::insertFromMimeData(source);
}

#include "forms/tmemo.h"

#include "forms/clipboard_text.h"
#include "forms/exception_report.h"
#include "forms/memo_room.h"
#include "forms/property_values.h"
#include "large_text/memo_layout.h"
#include "large_text/plain_text_mirror.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// The text is converted this many UTF-16 units at a time.
constexpr qsizetype chunkLength = 16384;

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

// Where the first surrogate at or after `from` that lacks its other half stands in
// `text`; the text's size if there is none.
qsizetype FindLoneSurrogate(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (!text[i].isSurrogate())
            continue;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i; // a pair
        else
            return i;
    }
    return text.size();
}

// Whether `text` holds a surrogate at all, which most chunks do not. Blocks of a fixed
// length, each looked at without a branch, are what the compiler makes vector code of at
// -O2: a quarter of the time of the toolkit's own check of the UTF-16 (0.6 ms against 2.7
// on a text of 10 MB, where encoding it takes 5).
bool HoldsSurrogate(QStringView text)
{
    constexpr qsizetype block = 32;
    const char16_t* units = text.utf16();
    qsizetype i = 0;
    for (; i + block <= text.size(); i += block) {
        unsigned found = 0;
        for (qsizetype k = 0; k < block; ++k)
            found |= unsigned((units[i + k] & 0xF800) == 0xD800);
        if (found != 0)
            return true;
    }
    for (; i < text.size(); ++i)
        if ((units[i] & 0xF800) == 0xD800)
            return true;
    return false;
}

// The UTF-8 of `text`, where a lone surrogate, which UTF-8 cannot encode, is written as '?',
// whatever the toolkit's version: its own conversion writes '?' in Qt 6.4 and 6.8 and leaves
// the surrogate out in 6.11.
QByteArray Utf8Of(QStringView text)
{
    if (!HoldsSurrogate(text))
        return text.toUtf8();
    QString marked = text.toString();
    for (qsizetype i = FindLoneSurrogate(marked, 0); i < marked.size();
         i = FindLoneSurrogate(marked, i + 1))
        marked[i] = u'?';
    return marked.toUtf8();
}

} // namespace

TMemo::TMemo(TComponent* AOwner, QWidget* parent) : QPlainTextEdit(parent), TControl(AOwner)
{
    auto* doc = new QTextDocument(this);
    doc->setDocumentLayout(new MemoLayout(doc, *viewport()));
    setDocument(doc);
    text_ = std::make_unique<PlainTextMirror>(*doc);
    SetMemoFrameAndWrap(*this);
    setTabChangesFocus(true);
}

TMemo::~TMemo() = default;

void SetMemoFrameAndWrap(QPlainTextEdit& edit)
{
    edit.setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

std::string TMemo::Text() const
{
    // The text is converted a chunk at a time, each one's separators made CR LF and
    // appended to the string handed out: no UTF-8 copy of the whole text beside it. The
    // string is reserved for the worst case, three bytes for each UTF-16 unit, of which only
    // the pages written to are ever given memory.
    const QStringView all = text_->Text();
    std::string text;
    text.reserve(std::size_t(all.size()) * 3);
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = std::min(start + chunkLength, all.size());
        if (end < all.size() && all[end - 1].isHighSurrogate())
            --end; // a surrogate pair stays whole
        QByteArray bytes = Utf8Of(all.sliced(start, end - start));
        text.append(bytes.constData(), std::size_t(SeparatorsToCrLf(bytes.data(), bytes.size())));
        start = end;
    }
    return text;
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
    return source != nullptr && ClipboardText(*source).has_value();
}

// With nothing copied, or its owner gone, X11 hands the toolkit a clipboard with no formats
// at all, and its own paste takes the first of them: a crash on Ctrl+V, Shift+Insert or a
// middle click. And where Markdown is offered first, the toolkit's paste takes it even into a
// plain text edit: a table's frame, lists, images read from the files they name. So the
// toolkit is handed the text alone, read from the target that tells its encoding best.
void TMemo::insertFromMimeData(const QMimeData* source)
{
    const std::optional<QString> offered =
        source != nullptr ? ClipboardText(*source) : std::nullopt;
    if (!offered)
        return;
    QMimeData text;
    text.setText(*offered);
    if (Takes(*offered, "Not pasted"))
        QPlainTextEdit::insertFromMimeData(&text);
}

// Only a key that inserts a character is checked: one that deletes or moves never is, so
// that a text too large to grow can always be cut down.
void TMemo::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    const bool inserts =
        std::any_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint() || c == u'\t'; });
    if (!inserts || Takes(typed, "Not typed"))
        QPlainTextEdit::keyPressEvent(event);
}

// A refused commit still ends the composition: the text being composed is cleared.
void TMemo::inputMethodEvent(QInputMethodEvent* event)
{
    if (event->commitString().isEmpty() || Takes(event->commitString(), "Not entered")) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent cleared;
    QPlainTextEdit::inputMethodEvent(&cleared);
}

bool TMemo::Takes(QStringView inserted, const char* refused)
{
    const std::string why = EditRefusal(textCursor(), inserted, refused);
    if (why.empty())
        return true;
    QTimer::singleShot(0, this, [why] { ShowException(std::runtime_error(why)); });
    return false;
}

QMimeData* TMemo::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    data->setText(textCursor().selection().toPlainText());
    return data;
}

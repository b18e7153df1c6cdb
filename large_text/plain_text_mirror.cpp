#include "large_text/plain_text_mirror.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>

PlainTextMirror::PlainTextMirror(QTextDocument& document)
    : document_(document), text_(Read(0, document.characterCount() - 1))
{
    connection_ = QObject::connect(&document, &QTextDocument::contentsChange, &document,
                                   [this](int position, int charsRemoved, int charsAdded) {
                                       Update(position, charsRemoved, charsAdded);
                                   });
}

PlainTextMirror::~PlainTextMirror()
{
    QObject::disconnect(connection_);
}

// A document position is an index into the text: each paragraph's end is one character.
// The range reported may be wider than what changed, and may count the last paragraph's
// end, which the text leaves out: a text replaced whole is reported as all of it removed,
// then all of the new one added with that end. So the removed part is cut at the text's
// end, and the added part is whatever now stands between the position and the unchanged
// rest. A report that cannot be read so (a cleared document first reports one character
// added to a document left empty) has the whole text read again; so has every change to a
// document that holds a table or another frame, whose reports are not of this kind (a
// cursor widens a selection that ends inside a table to the whole table, so a part reads
// back longer than reported, and an edit next to one is reported beside where it happened).
void PlainTextMirror::Update(int position, int charsRemoved, int /*charsAdded*/)
{
    const qsizetype length = document_.characterCount() - 1;
    const bool inText = position >= 0 && position <= text_.size();
    const qsizetype removed =
        inText ? std::clamp<qsizetype>(charsRemoved, 0, text_.size() - position) : 0;
    const qsizetype added = length - (text_.size() - removed);
    if (!inText || added < 0 || HoldsFrames()) {
        text_ = Read(0, int(length)); // a report this code does not expect: read it all
        return;
    }
    if (position == 0 && removed == text_.size())
        text_ = Read(0, int(added)); // no third copy of a text replaced whole
    else
        text_.replace(position, removed, Read(position, int(added)));
}

bool PlainTextMirror::HoldsFrames() const
{
    return !document_.rootFrame()->childFrames().isEmpty();
}

QString PlainTextMirror::Read(int position, int length) const
{
    if (length == 0)
        return QString();
    QTextCursor cursor(&document_);
    cursor.setPosition(position);
    cursor.setPosition(position + length, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

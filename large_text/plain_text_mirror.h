// A copy of a document's plain text, kept in step with the document as it changes, so that
// the whole text can be read at the speed of a string. Every public way to read a
// QTextDocument walks its pieces one by one and appends, which for a text of megabytes
// costs more than running it as a script.
#pragma once

#include <QMetaObject>
#include <QString>

class QTextDocument;

class PlainTextMirror
{
public:
    // Follows `document` from now on; it must outlive this mirror.
    explicit PlainTextMirror(QTextDocument& document);
    ~PlainTextMirror();
    PlainTextMirror(const PlainTextMirror&) = delete;
    PlainTextMirror& operator=(const PlainTextMirror&) = delete;

    // The document's text as QTextCursor::selectedText gives it: paragraphs separated by
    // U+2029, line separators (Shift+Enter) U+2028, every other character as typed; the
    // last paragraph's end is not part of it.
    const QString& Text() const { return text_; }

private:
    // The document's text from `position` on has changed: `charsRemoved` characters that
    // stood there are now `charsAdded` others.
    void Update(int position, int charsRemoved, int charsAdded);
    bool HoldsFrames() const;
    QString Read(int position, int length) const;

    QTextDocument& document_;
    QString text_;
    QMetaObject::Connection connection_;
};

// A multi-line edit box: word wrap, no scroll bars, Tab moves the focus on, Enter breaks
// the line. Its text is handed out as UTF-8 with CR LF between lines.
#pragma once

#include "forms/tcontrol.h"

class PlainTextMirror;

#include <QPlainTextEdit>

#include <memory>
#include <string>
#include <vector>

class TMemo : public QPlainTextEdit, public TControl
{
public:
    TMemo(TComponent* AOwner, QWidget* parent);
    ~TMemo() override;

    static constexpr const char* ClassName = "TMemo";
    QWidget& Widget() override { return *this; }

    // The whole text: lines joined by CR LF, UTF-8 encoded, a lone surrogate (half of a
    // pair, without the other) as '?'.
    std::string Text() const;
    // Replaces the text by `lines`, each followed by a line break.
    void SetLines(const std::vector<std::string>& lines);

    bool SetProperty(const std::string& name, const FormValue& value) override;

protected:
    // A paste or drop takes plain text only, whatever else the source offers and in
    // whatever order; one that offers no text inserts nothing.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    // A copy, a cut or a drag offers the selection as plain text only.
    QMimeData* createMimeDataFromSelection() const override;
    // Typing and an input method's commit, like a paste or a drop, are refused with a
    // message box when the memory left could not lay out the text they would make.
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // Whether `inserted` may replace the selection; if not, says why in a message box
    // shown once the event is over, and the box is left as it was.
    bool Takes(QStringView inserted, const char* refused);

    std::unique_ptr<PlainTextMirror> text_; // of the memo's own document, set once
};

// The memo's frame and wrapping, on any plain text edit: a sunken frame, lines wrapped at
// the edit's width (at word boundaries, or anywhere in a word longer than a line), no scroll
// bars. The memo's own layout of long paragraphs (large_text/memo_layout.h) is not part of it.
void SetMemoFrameAndWrap(QPlainTextEdit& edit);

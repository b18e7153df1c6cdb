// The memo's document layout: Qt's plain-text layout, except that long paragraphs are laid
// out line by line here, so that a run without a break opportunity costs time in
// proportion to its length instead of its square. Lines come out exactly as Qt's own
// word-boundary-or-anywhere wrapping would put them.
#pragma once

#include <QPlainTextDocumentLayout>
#include <QTextBlock>

class QWidget;

class MemoLayout : public QPlainTextDocumentLayout
{
public:
    // Paragraphs of more characters than this are laid out here; shorter ones by Qt, for
    // which even a paragraph that is one unbreakable run costs a few milliseconds.
    static constexpr int longParagraph = 4096;

    // `viewport` is the widget the text is shown in: its width is the width of a line.
    MemoLayout(QTextDocument* document, const QWidget& viewport);

    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    bool IsLaidOutHere(const QTextBlock& block) const;
    // Lays out the long paragraphs from `block` to `last` whose lines Qt has cleared.
    void LayOutCleared(QTextBlock block, const QTextBlock& last);
    void LayOut(const QTextBlock& block);

    const QWidget& viewport_;
    int blockCount_ = 0; // as Qt's layout last saw it
    int width_ = -1;     // of the viewport when long paragraphs were last laid out
};

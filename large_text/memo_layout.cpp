#include "large_text/memo_layout.h"

#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>
#include <QtMath>

#include <vector>

// Why this is needed: in word-boundary-or-anywhere mode Qt lays out each line first at word
// boundaries, reading the whole next word to see whether it fits, and only when it does
// not, a second time breaking anywhere. On a line that starts inside a run with no break
// opportunity, "the next word" is the rest of the run, so a run of n characters costs
// n * n / (characters per line): a 1 MB line of base64 took over a minute to show, and as
// long again after every key press.
//
// Here each line of a long paragraph is first laid out breaking anywhere. When no break
// opportunity (no white space, no line-break position) lies within twice that line's
// length in characters, the word that starts the line is far wider than the line: Qt's
// word-boundary attempt would fail and fall back to exactly this line, so it is kept.
// Otherwise the line is laid out again as Qt would, which costs no more than the distance
// to the next break opportunity. Lines inside a long run are laid out once each, and the
// whole paragraph in time proportional to its length. (Only a word made mostly of
// characters of no width, thousands of combining marks in a row, could fit where this
// judges it cannot; it would then be broken anywhere.)

namespace {

// For each position, the next position after it at which a word-boundary layout stops to
// see whether the word read so far fits. Taken generously (both sides of each line-break
// opportunity, and every white-space character): one stop too many only costs a layout
// Qt would have done anyway.
class BreakStops
{
public:
    explicit BreakStops(const QString& text) : next_(std::size_t(text.size()) + 1)
    {
        const qsizetype size = text.size();
        std::vector<bool> stop(std::size_t(size) + 2, false);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
        for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary()) {
            stop[std::size_t(b)] = true;
            stop[std::size_t(b) + 1] = true;
        }
        for (qsizetype i = 0; i < size; ++i)
            if (text.at(i).isSpace())
                stop[std::size_t(i)] = true;
        qsizetype next = size;
        for (qsizetype i = size; i >= 0; --i) {
            next_[std::size_t(i)] = next;
            if (stop[std::size_t(i)] && i > 0)
                next = i;
        }
    }

    qsizetype After(qsizetype position) const { return next_[std::size_t(position)]; }

private:
    std::vector<qsizetype> next_;
};

// True when the line from `start` to `end`, laid out breaking anywhere, is also what Qt's
// word-boundary-or-anywhere layout makes of it.
bool AnywhereLineStands(const QString& text, const BreakStops& stops, qsizetype start,
                        qsizetype end)
{
    return end < text.size() && !text.at(start).isSpace() &&
           stops.After(start) - start > 2 * (end - start) + 2;
}

} // namespace

MemoLayout::MemoLayout(QTextDocument* document, const QWidget& viewport)
    : QPlainTextDocumentLayout(document), viewport_(viewport)
{
    // Qt clears every paragraph's lines when the width changes, then lays each out again
    // when it is next asked for it; long ones are laid out here before anyone asks.
    connect(this, &QAbstractTextDocumentLayout::update, this, [this] {
        if (viewport_.width() == width_)
            return;
        width_ = viewport_.width();
        LayOutCleared(this->document()->firstBlock(), this->document()->lastBlock());
    });
}

bool MemoLayout::IsLaidOutHere(const QTextBlock& block) const
{
    return block.isValid() && block.length() > longParagraph && viewport_.width() > 0 &&
           document()->defaultTextOption().wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;
}

QRectF MemoLayout::blockBoundingRect(const QTextBlock& block) const
{
    if (IsLaidOutHere(block) && block.layout()->lineCount() == 0)
        const_cast<MemoLayout*>(this)->LayOut(block);
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

void MemoLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // An edit inside one paragraph is laid out at once; Qt would do so with its own wrapping.
    QTextDocument* doc = document();
    const QTextBlock first = doc->findBlock(from);
    const QTextBlock last = doc->findBlock(qMax(0, from + charsRemoved + charsAdded - 1));
    if (first == last && doc->blockCount() == blockCount_ && IsLaidOutHere(first)) {
        const qreal height = blockBoundingRect(first).height();
        LayOut(first);
        if (blockBoundingRect(first).height() == height)
            emit updateBlock(first);
        else
            emit update(QRectF(0., -doc->documentMargin(), 1000000000., 1000000000.));
        return;
    }
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    blockCount_ = doc->blockCount();
    // Qt has cleared the changed paragraphs' lines, to lay them out when asked.
    LayOutCleared(doc->findBlock(from), doc->findBlock(from + charsAdded));
}

void MemoLayout::LayOutCleared(QTextBlock block, const QTextBlock& last)
{
    for (; block.isValid(); block = block.next()) {
        if (IsLaidOutHere(block) && block.layout()->lineCount() == 0)
            LayOut(block);
        if (block == last)
            break;
    }
}

// Lays out one paragraph as Qt's plain-text layout does (same margins, widths, leading and
// line positions), choosing the wrapping line by line as explained at the top.
void MemoLayout::LayOut(const QTextBlock& block)
{
    QTextDocument* doc = document();
    const qreal margin = doc->documentMargin();
    const qreal width = viewport_.width() - 2 * margin;
    const QTextOption option = doc->defaultTextOption();
    QTextOption anywhere = option;
    anywhere.setWrapMode(QTextOption::WrapAnywhere);
    const QString text = block.text();
    const BreakStops stops(text);

    QTextLayout* layout = block.layout();
    layout->setTextOption(option);
    layout->beginLayout();
    qreal height = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        layout->setTextOption(anywhere);
        line.setLineWidth(width);
        layout->setTextOption(option);
        if (!AnywhereLineStands(text, stops, line.textStart(),
                                line.textStart() + line.textLength()))
            line.setLineWidth(width);
        line.setPosition(QPointF(margin, height));
        height += line.height();
        if (line.leading() < 0)
            height += qCeil(line.leading());
    }
    layout->endLayout();

    const int lines = doc->lineCount();
    QTextBlock laidOut = block;
    laidOut.setLineCount(block.isVisible() ? layout->lineCount() : 0);
    if (doc->lineCount() != lines)
        emit documentSizeChanged(documentSize());
}

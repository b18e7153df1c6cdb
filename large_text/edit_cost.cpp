#include "large_text/edit_cost.h"

#include "large_text/memo_layout.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

// Where the cursor's insertText and a paste begin a new paragraph.
bool BreaksParagraph(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// A paragraph's length, counted only when it is long enough to be laid out by the memo
// (shorter ones cost the toolkit little, and only while shown).
std::uint64_t Long(qsizetype length)
{
    return length > MemoLayout::longParagraph ? std::uint64_t(length) : 0;
}

// The longest paragraph `inserted` makes between `before` characters kept before it in
// its first paragraph and `after` kept after it in its last.
qsizetype LongestParagraph(QStringView inserted, qsizetype before, qsizetype after)
{
    qsizetype longest = 0;
    qsizetype start = 0;
    qsizetype lead = before;
    for (qsizetype i = 0; i < inserted.size(); ++i) {
        if (BreaksParagraph(inserted[i])) {
            longest = std::max(longest, lead + i - start);
            start = i + 1;
            lead = 0;
        }
    }
    return std::max(longest, lead + inserted.size() - start + after);
}

// What the layouts of the long paragraphs from `first` to `last` hold now.
std::uint64_t LayoutsHeld(QTextBlock block, const QTextBlock& last)
{
    std::uint64_t held = 0;
    for (; block.isValid(); block = block.next()) {
        if (block.layout() != nullptr && block.layout()->lineCount() > 0)
            held += Long(block.length()) * EditCostPerCharacter::layoutHeld;
        if (block == last)
            break;
    }
    return held;
}

} // namespace

std::uint64_t EditCost(const QTextCursor& cursor, QStringView inserted)
{
    const QTextDocument& document = *cursor.document();
    const QTextBlock first = document.findBlock(cursor.selectionStart());
    const QTextBlock last = document.findBlock(cursor.selectionEnd());
    const qsizetype before = cursor.selectionStart() - first.position();
    const qsizetype after = last.position() + last.length() - 1 - cursor.selectionEnd();
    const std::uint64_t cost =
        std::uint64_t(inserted.size()) * EditCostPerCharacter::inserted +
        Long(LongestParagraph(inserted, before, after)) * EditCostPerCharacter::layoutPeak;
    return cost - std::min(cost, LayoutsHeld(first, last));
}

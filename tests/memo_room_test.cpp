// What an edit of the memo costs in memory, reckoned before it is made: the layout of the
// longest paragraph it leaves dominates, a text of short lines costs only its copies, and
// a paragraph already laid out gives back what its layout holds.
#include "forms/tmemo.h"
#include "large_text/edit_cost.h"
#include "large_text/memo_layout.h"

#include <QTextCursor>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

constexpr qsizetype megachar = 1 << 20;

struct CostCase
{
    const char* name;
    QString before;           // the memo's text
    int selectFrom, selectTo; // what the insertion replaces
    QString inserted;
    std::uint64_t least, most; // the cost it must lie in
};

class MemoEditCost : public testing::TestWithParam<CostCase>
{
};

TEST_P(MemoEditCost, IsReckonedFromTheLongestParagraphLeft)
{
    const CostCase& c = GetParam();
    TMemo memo(nullptr, nullptr);
    memo.resize(400, 300);
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    memo.setPlainText(c.before);
    QCoreApplication::processEvents();
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(c.selectFrom);
    cursor.setPosition(c.selectTo, QTextCursor::KeepAnchor);
    const std::uint64_t cost = EditCost(cursor, c.inserted);
    EXPECT_GE(cost, c.least);
    EXPECT_LE(cost, c.most);
}

using Per = EditCostPerCharacter;
const QString longLine(megachar, u'x');
QString ShortLines(qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += QString(79, u'x') + u'\n';
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Edits, MemoEditCost,
    testing::Values(
        CostCase{"OneLongLine", "", 0, 0, longLine, megachar*(Per::inserted + Per::layoutPeak),
                 megachar*(Per::inserted + Per::layoutPeak)},
        CostCase{"ShortLines", "", 0, 0, ShortLines(megachar), megachar* Per::inserted,
                 (megachar + 80) * Per::inserted},
        // A short piece that joins two short paragraphs into one long one.
        CostCase{"JoinsParagraphs", QString(3000, u'a') + u'\n' + QString(3000, u'b'), 3000, 3001,
                 "c", 6000 * Per::layoutPeak, 6001 * Per::layoutPeak + Per::inserted},
        // Breaks in every spelling the cursor takes: each paragraph stays short.
        CostCase{"BreaksEveryWay", "", 0, 0,
                 QString(3000, u'a') + u'\r' + QString(3000, u'b') + QChar::ParagraphSeparator +
                     QString(3000, u'c') + u'\n' + QString(3000, u'd'),
                 12003 * Per::inserted, 12003 * Per::inserted},
        // A key typed into a long line laid out already: the new layout less the old.
        CostCase{"TypedIntoLongLine", longLine, 5, 5, "y", 0,
                 (megachar + 1) * Per::layoutPeak - megachar* Per::layoutHeld + Per::inserted}),
    [](const testing::TestParamInfo<CostCase>& info) { return info.param.name; });

} // namespace

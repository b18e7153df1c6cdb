// What an edit of the memo costs in memory, reckoned before it is made: the layout of the
// longest paragraph it leaves dominates, a text of short lines costs only its copies, and
// a paragraph already laid out gives back what its layout holds. And under a limit, a drop
// and an input method's commit the memory left cannot lay out are refused.
#include "forms/tmemo.h"
#include "large_text/edit_cost.h"
#include "large_text/memo_layout.h"
#include "memory_budget/memory_budget.h"
#include "tests/memory_limit_probe.h"
#include "tests/memory_probe.h"

#include <sys/resource.h>

#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>

#include <QTextCursor>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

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

// The soft address-space limit of this process set, for as long as it lives, to what the
// process maps now and `room` more.
class AddressSpaceRoom
{
public:
    explicit AddressSpaceRoom(std::uint64_t room)
    {
        getrlimit(RLIMIT_AS, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = rlim_t(ReadMemoryLimits().value().mapped + room);
        ok_ = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceRoom() { setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceRoom(const AddressSpaceRoom&) = delete;
    AddressSpaceRoom& operator=(const AddressSpaceRoom&) = delete;
    bool Set() const { return ok_; }

private:
    rlimit saved_ = {};
    bool ok_ = false;
};

// A drop and an input method's commit, which reach the memo by their own ways: under a
// limit that leaves 64 MiB, a line of 4 M characters is refused and the text kept (the
// toolkit would end the process laying it out), one of 64 K characters is taken.
TEST(MemoUnderALimit, RefusesWhatItCannotLayOutByEveryWay)
{
    if (addressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory fits under no such limit";
    if (!MemoryLimitHolds(RLIMIT_AS))
        GTEST_SKIP() << memoryLimitIgnored;
    TMemo memo(nullptr, nullptr);
    memo.resize(400, 300);
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    memo.setPlainText("kept");
    const QString big(4 * megachar, u'x');
    const QString small(64 * 1024, u'y');
    const auto drop = [&memo](const QString& text) {
        QMimeData data;
        data.setText(text);
        // The toolkit delivers a drop only where a drag entered first.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(memo.viewport(), &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(memo.viewport(), &event);
    };
    const auto commit = [&memo](const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(&memo, &event);
    };
    const AddressSpaceRoom room(keptAfterEdit + 64 * MiB);
    ASSERT_TRUE(room.Set());
    const std::pair<const char*, std::function<void(const QString&)>> ways[] = {{"drop", drop},
                                                                                {"commit", commit}};
    for (const auto& [way, insert] : ways) {
        SCOPED_TRACE(way);
        memo.setPlainText("kept");
        insert(big);
        EXPECT_EQ(memo.toPlainText(), "kept");
        memo.setPlainText("");
        insert(small);
        EXPECT_EQ(memo.toPlainText(), small);
    }
}

} // namespace

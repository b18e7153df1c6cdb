// Bad scripts through the window: typed into the box and run by the button, they leave the
// window working, their output written and the next press running.
#include "script_engine/lua_heap.h"
#include "tests/default_script.h"
#include "tests/lua_seams.h"
#include "tests/memory_probe.h"
#include "tests/script_cases.h"
#include "tests/stdout_capture.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cfenv>
#include <memory>

namespace {

// The traps a library may leave unmasked; inexact and underflow are left out, since the
// toolkit's own code around the run raises those freely.
constexpr int libraryTraps = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

class Window : public testing::Test
{
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm1>(nullptr);
        state = seams::Calls().lastState; // the one the window made
        form->Show();
        QApplication::processEvents();
    }

    // Puts `text` into the box and clicks the button, the traps above unmasked meanwhile.
    void Press(const std::string& text)
    {
        form->Memo1->setPlainText(QString::fromUtf8(text));
        std::feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(libraryTraps);
        form->Button1->click();
        fedisableexcept(libraryTraps);
        QApplication::processEvents(); // the window repaints after the run
    }

    std::unique_ptr<TForm1> form;
    lua_State* state = nullptr;
};

class WindowRow : public Window, public testing::WithParamInterface<ScriptCase>
{
};

TEST_P(WindowRow, KeepsOutputAndRunsTheNextPress)
{
    const ScriptCase& c = GetParam();
    if (c.needsMemoryCap) {
        ASSERT_TRUE(FixLuaHeapCap(state, testHeapCap));
    }
    StdoutCapture out;

    Press(c.text);
    EXPECT_EQ(out.Text(), c.printed);

    Press("print('after')");
    EXPECT_EQ(out.Text(), c.printed + "after\n");
    EXPECT_TRUE(form->isVisible());
}

std::vector<ScriptCase> WindowCases()
{
    std::vector<ScriptCase> cases;
    for (const ScriptCase& c : ScriptCases())
        if (c.throughWindow)
            cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scripts, WindowRow, testing::ValuesIn(WindowCases()),
                         [](const testing::TestParamInfo<ScriptCase>& info) {
                             return info.param.name;
                         });

struct HeapCase
{
    const char* name;
    const char* fill; // run first, to the heap's cap
    const char* next; // typed into the box after it, and run
    std::string printed;
    bool heldFull; // a global holds the heap at its cap after the fill
};

class WindowHeap : public Window, public testing::WithParamInterface<HeapCase>
{
};

// With the heap at its cap, the window itself still needs memory: keys typed, a resize and
// a repaint, and the run of the next text.
TEST_P(WindowHeap, FullHeapLeavesTheWindowUsable)
{
    ASSERT_TRUE(FixLuaHeapCap(state, testHeapCap));
    StdoutCapture out;
    Press(GetParam().fill);
    if (GetParam().heldFull) {
        EXPECT_GT(LuaHeapHeld(state), testHeapCap - testHeapCap / 8) << "the heap is not full";
    }

    form->Memo1->setFocus();
    QTest::keyClick(form->Memo1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form->Memo1, GetParam().next);
    form->resize(form->size() + QSize(40, 30));
    EXPECT_FALSE(form->grab().isNull());
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QApplication::processEvents();

    EXPECT_EQ(form->Memo1->toPlainText().toStdString(), GetParam().next);
    EXPECT_EQ(out.Text(), GetParam().printed);
    EXPECT_TRUE(form->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Memory, WindowHeap,
    testing::Values(HeapCase{"GlobalHoldsTheHeapThenASmallRunFreesIt", fillHeapWithGlobal,
                             freeHeapGlobal, freeHeapGlobalPrints, true},
                    HeapCase{"CaughtMemoryErrorThenABigAllocation", fillHeapCaught,
                             "local s = string.rep('x', 16 * 2^20) print(#s)",
                             "false\tnot enough memory\n16777216\n", false}),
    [](const testing::TestParamInfo<HeapCase>& info) { return info.param.name; });

TEST_F(Window, TenThousandPressesLeakNothing)
{
    StdoutCapture out;
    auto presses = [&](int count) {
        for (int i = 0; i < count; ++i)
            form->Button1->click(); // the default script, as the form resource has it
        QApplication::processEvents();
        lua_gc(state, LUA_GCCOLLECT, 0); // the heap then holds what the runs left, no garbage
    };
    // Under the sanitizer malloc's count is no measure, and the leak checker at exit sees
    // what a press, and one after it, leak.
    if (addressSanitizer) {
        presses(2);
        EXPECT_EQ(out.Text(), DefaultScriptOutput() + DefaultScriptOutput());
        return;
    }
    // The widgets live on this thread, whose malloc cache fills over the first presses, less
    // with each thousand: the count starts once it holds most of what it will. (After 2,000
    // it still grew by some 100 KB over the 10,000, near what 32-bit allows them.)
    constexpr int warmUp = 6'000;
    constexpr int measured = 10'000;
    presses(warmUp);
    const std::size_t mallocBefore = MallocInUseBytes();

    presses(measured);

    EXPECT_LT(MallocInUseBytes(), mallocBefore + BelowOneBlockEach(measured));
    EXPECT_EQ(out.Text().size(), (warmUp + measured) * DefaultScriptOutput().size());
}

} // namespace

// Bad scripts through the window: typed into the box and run by the button, they leave the
// window working, their output written and the next press running.
#include "default_script.h"
#include "memory_probe.h"
#include "script_cases.h"
#include "stdout_capture.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cfenv>
#include <memory>
#include <optional>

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
};

class WindowRow : public Window, public testing::WithParamInterface<ScriptCase>
{
};

TEST_P(WindowRow, KeepsOutputAndRunsTheNextPress)
{
    const ScriptCase& c = GetParam();
    std::optional<MemoryCap> cap;
    // The toolkit maps more than the engine alone: a larger room, still filled in a second.
    if (c.needsMemoryCap && !cap.emplace(std::size_t{512} << 20).Active())
        GTEST_SKIP() << "needs an address-space limit, which this build cannot run under";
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

TEST_F(Window, TenThousandPressesLeakNothing)
{
    StdoutCapture out;
    auto presses = [&](int count) {
        for (int i = 0; i < count; ++i)
            form->Button1->click(); // the default script, as the form resource has it
        QApplication::processEvents();
    };
    presses(500);
    const std::size_t residentBefore = ResidentBytes();

    presses(10'000);

    EXPECT_EQ(out.Text().size(), 10'500 * DefaultScriptOutput().size());
    if (!addressSanitizer) {
        EXPECT_LT(ResidentBytes(), residentBefore + (std::size_t{4} << 20));
    }
}

} // namespace

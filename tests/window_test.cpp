// The main window as a user meets it: its layout, its default script, keys and clicks.
#include "forms/resources.h"
#include "forms/tapplication.h"
#include "tests/default_script.h"
#include "tests/lua_seams.h"
#include "tests/main_window.h"
#include "tests/patience.h"
#include "tests/stdout_capture.h"
#include "ui/Unit1.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Builds a fresh form for each test, reads its state directly, and drives it with synthesized keys
// and clicks. Text goes in through Type, a run goes through Click, and seams::Calls() tells what
// reached Lua. The form is made but not shown, so a test that depends on visibility, focus or
// window state calls Show itself. Tests that need a hook or a failure in place before the form
// exists use plain TEST and build their own owner.
class Window : public testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the form is made, because the constructor already creates a Lua state and
        // that call belongs to this test's counts.
        seams::Reset();
        form = &owner.Create<TForm1>();
    }
    void TearDown() override
    {
        // The form's destructor closes its Lua state, which the seams record, so the components go
        // first and the reset follows. From here on `form` dangles.
        owner.DestroyComponents();
        seams::Reset();
    }

    // Replaces the memo's text by typing it, Enter between the lines.
    void Type(const std::vector<QString>& lines)
    {
        // Without this the keys would be inserted into the default script.
        form->Memo1->clear();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // A break goes before each line but the first, so two lines give one break and none at
            // the end, and {""} leaves the memo empty.
            if (i > 0)
                QTest::keyClick(form->Memo1, Qt::Key_Return);
            for (QChar c : lines[i]) {
                if (c.unicode() < 0x80)
                    QTest::keyClick(form->Memo1, c.toLatin1());
                else // keys beyond ASCII arrive with their text, as an input method sends them
                    QTest::sendKeyEvent(QTest::Click, form->Memo1, Qt::Key_unknown, QString(c),
                                        Qt::NoModifier);
            }
        }
    }

    std::string Click()
    {
        // A new capture for each click, so the returned text holds this click's output and nothing
        // from earlier ones.
        StdoutCapture out;
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        return out.Text();
    }

    TComponent owner{nullptr};
    TForm1* form = nullptr;
};

TEST_F(Window, StartsWithTheDefaultScript)
{
    const std::string text = form->Memo1->Text();
    EXPECT_EQ(text, DefaultScriptText());
    // Each line, and the empty one after the last break.
    EXPECT_EQ(form->Memo1->blockCount(), static_cast<int>(DefaultScriptLines().size()) + 1);
}

TEST_F(Window, LayoutAndPropertiesAsLoaded)
{
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8(mainWindowCaption));
    EXPECT_EQ(form->size(), clientSize);
    EXPECT_EQ(form->Position(), TPosition::poScreenCenter);
    EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
    EXPECT_EQ(form->font().family(), fontFamily);
    EXPECT_EQ(form->font().pixelSize(), fontPixelSize);
    EXPECT_FALSE(form->font().bold() || form->font().italic());

    TMemo& memo = *form->Memo1;
    EXPECT_EQ(memo.geometry(), memoGeometry);
    EXPECT_EQ(memo.font().pixelSize(), fontPixelSize);
    EXPECT_EQ(memo.frameShadow(), QFrame::Sunken);
    EXPECT_EQ(memo.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(memo.isReadOnly());

    TButton& button = *form->Button1;
    EXPECT_EQ(button.geometry(), buttonGeometry);
    EXPECT_EQ(button.text(), QString::fromUtf8(runButtonCaption));
    EXPECT_FALSE(button.isDefault() || button.autoDefault());
}

// What a screen reader meets: a window named by its caption holding a named, described
// script box and the button, which its press action runs.
TEST_F(Window, AccessibleAsAWindowWithANamedBoxAndAButton)
{
    // Qt's accessibility cache owns the interfaces, so the test does not delete them.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), QString::fromUtf8(mainWindowCaption));

    QAccessibleInterface* memo = QAccessible::queryAccessibleInterface(form->Memo1);
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->parent(), window);
    EXPECT_EQ(memo->role(), QAccessible::EditableText);
    EXPECT_EQ(memo->text(QAccessible::Name), QString::fromUtf8(memoAccessibleName));
    EXPECT_EQ(memo->text(QAccessible::Description), QString::fromUtf8(memoAccessibleDescription));

    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form->Button1);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parent(), window);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), QString::fromUtf8(runButtonCaption));
    ASSERT_NE(button->actionInterface(), nullptr);
    // The lambda ends the capture before the comparison. The wait's result is dropped because a
    // timeout returns empty text, which fails the comparison anyway. A run happens inside one
    // event, so the first output seen between events is already the whole of it.
    const std::string output = [&] {
        StdoutCapture out;
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press is animated.
        (void)QTest::qWaitFor([&] { return !out.Text().empty(); }, testPatienceMs);
        return out.Text();
    }();
    EXPECT_EQ(output, DefaultScriptOutput());
}

// The window keeps its caption as its name once shown and while minimized, as a screen
// reader's list of windows holds those too.
TEST_F(Window, AccessibleNameIsTheCaptionShownAndMinimized)
{
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form);
    ASSERT_NE(window, nullptr);
    form->Show();
    QApplication::processEvents();
    EXPECT_EQ(window->text(QAccessible::Name), QString::fromUtf8(mainWindowCaption)) << "shown";
    form->showMinimized();
    QApplication::processEvents();
    // If the platform ignored the request, the next check would merely repeat the shown case.
    ASSERT_TRUE(form->isMinimized());
    EXPECT_EQ(window->text(QAccessible::Name), QString::fromUtf8(mainWindowCaption)) << "minimized";
}

TEST_F(Window, ResizeAndMaximizeMoveNothing)
{
    form->Show();
    form->resize(900, 700);
    QApplication::processEvents();
    form->showMaximized();
    QApplication::processEvents();
    // Child geometry is relative to the form, so moving or enlarging the window must leave these
    // rectangles equal to the loaded ones.
    EXPECT_EQ(form->Memo1->geometry(), memoGeometry);
    EXPECT_EQ(form->Button1->geometry(), buttonGeometry);
}

TEST_F(Window, FocusStartsOnMemoAndTabMovesIt)
{
    form->Show();
    form->activateWindow();
    // Qt reports a focus widget only for the active window, so the checks below would see null
    // before activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form, testPatienceMs));
    EXPECT_EQ(QApplication::focusWidget(), form->Memo1);

    QTest::keyClick(form->Memo1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->Button1);
    QTest::keyClick(form->Button1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->Memo1);
    EXPECT_EQ(form->Memo1->Text(), DefaultScriptText()); // no tab character typed
}

TEST_F(Window, EnterInMemoBreaksTheLineAndRunsNothing)
{
    Type({"print('x')"});
    // Taken after typing and compared as a difference, so only loads caused by the two keys count.
    const int loadsBefore = seams::Calls().load;
    StdoutCapture out;
    // Key_Return is the main key and Key_Enter the keypad's; each must add one break, giving two
    // CRLF pairs below.
    QTest::keyClick(form->Memo1, Qt::Key_Return);
    QTest::keyClick(form->Memo1, Qt::Key_Enter);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(form->Memo1->Text(), "print('x')\r\n\r\n");
    EXPECT_EQ(seams::Calls().load, loadsBefore);
}

TEST_F(Window, TypedTextReachesLuaWithCrLfBetweenLines)
{
    Type({"a = 1", "  b = 'é'"});
    Click();
    // The é typed as one character arrives as the two UTF-8 bytes C3 A9, and the last line has no
    // break after it.
    EXPECT_EQ(seams::Calls().lastText, "a = 1\r\n  b = '\xC3\xA9'");
}

TEST_F(Window, NoBreakSpaceReachesLuaAsTyped)
{
    // U+00A0 is two bytes in UTF-8, so the string is 1 + 2 + 1 = 4 bytes. Qt's toPlainText turns
    // it into an ordinary space, which would print 3.
    Type({QString("s = 'a") + QChar(0x00A0) + "b' print(#s)"});
    EXPECT_EQ(Click(), "4\n");
}

struct ClickCase
{
    const char* name;
    // An empty entry leaves the memo as it is, while {""} empties it.
    std::vector<std::vector<QString>> texts; // typed before each click
    // Indexed together with `texts`, so it needs an entry for each click.
    std::vector<std::string> printed;        // printed by each click
};

class WindowClicks : public Window, public testing::WithParamInterface<ClickCase>
{
};

// All clicks of a case go to one form and so to one Lua state, which is how a global set by the
// first click is there for the second.
TEST_P(WindowClicks, EachClickRunsTheMemosCurrentText)
{
    const ClickCase& c = GetParam();
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
        if (!c.texts[i].empty())
            Type(c.texts[i]);
        EXPECT_EQ(Click(), c.printed[i]) << "click " << i + 1;
    }
    EXPECT_TRUE(form->isEnabled() && form->Button1->isEnabled());
}

// A script that fails adds nothing to standard output: the syntax error expects "", and the
// runtime error only the line printed before it. Names become part of the test names, so they must
// be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Scripts, WindowClicks,
    testing::Values(
        ClickCase{"DefaultScriptTwice", {{}, {}}, {DefaultScriptOutput(), DefaultScriptOutput()}},
        ClickCase{"EmptiedMemoPrintsNothing", {{""}}, {""}},
        ClickCase{"GlobalSeenByNextClick", {{"g = 'kept'"}, {"print(g)"}}, {"", "kept\n"}},
        ClickCase{"SyntaxErrorThenCorrected", {{"print('a'"}, {"print('a')"}}, {"", "a\n"}},
        ClickCase{"PrintThenErrorKeepsLine",
                  {{"print('before')", "error('after')"}, {"print('next')"}},
                  {"before\n", "next\n"}},
        ClickCase{"PartialLineFlushedAtEnd", {{"io.write('no newline')"}}, {"no newline"}}),
    [](const testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

TEST(WindowResources, ApplicationTakesItsIconFromMainIcon)
{
    TApplication app;
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    EXPECT_TRUE(icon.pixmap(32, 32).hasAlphaChannel());
    // Both sides are converted to one format because QImage's equality also compares the format.
    const QImage image = LoadImageResource("MAINICON");
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(WindowLifetime, StateMadeAfterLoadingAndClosedOnceAfterHidingBeforeComponents)
{
    seams::Reset();
    TComponent owner(nullptr);
    TForm1* form = nullptr;
    std::string textWhenStateMade;
    // Runs inside the form's constructor, when `form` is still null, so the memo is looked up
    // among all widgets. This relies on no other TMemo being alive.
    seams::OnNewState([&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* memo = dynamic_cast<TMemo*>(w))
                textWhenStateMade = memo->Text();
    });
    form = &owner.Create<TForm1>();
    EXPECT_EQ(seams::Calls().newState, 1);
    EXPECT_EQ(textWhenStateMade, DefaultScriptText()); // the resource was loaded first

    form->Show();
    bool hidden = false;
    std::string memoText;
    // Runs from the form's destructor, through lua_close, while the memo can still be read. If it
    // never ran, `hidden` would stay false and the checks below would fail.
    seams::OnClose([&] {
        hidden = !form->isVisible();
        memoText = form->Memo1->Text(); // the components still exist
    });
    owner.DestroyComponents();
    EXPECT_EQ(seams::Calls().close, 1);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(memoText, DefaultScriptText());
    // The hooks capture this test's locals by reference, so they must not be called after it
    // returns.
    seams::Reset();
}

TEST(WindowLifetime, WithoutStateClicksRunNothingAndNothingIsClosed)
{
    seams::Reset();
    // Set before the form is made, so its LuaState stays null: the click returns before loading
    // anything, and the destructor skips lua_close.
    seams::FailNewState(true);
    {
        // The inner scope destroys the form before the counts are read, so a close made during
        // destruction would be seen.
        TComponent owner(nullptr);
        auto* form = &owner.Create<TForm1>();
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        EXPECT_EQ(form->Memo1->Text(), DefaultScriptText());
    }
    // The failed attempt is counted too.
    EXPECT_EQ(seams::Calls().newState, 1);
    EXPECT_EQ(seams::Calls().load, 0);
    EXPECT_EQ(seams::Calls().close, 0);
    seams::Reset();
}

} // namespace

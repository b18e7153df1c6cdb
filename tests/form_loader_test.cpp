// A form loaded from its resource: components made into the form's fields, their
// properties and handlers set; and each way a resource can fail to load.
#include "forms/exceptions.h"
#include "tests/patience.h"
#include "tests/test_form.h"

#include <QApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

TEST(FormLoader, LoadsComponentsIntoFieldsWithPropertiesAndHandlers)
{
    TComponent owner(nullptr);
    TTestForm* form = &owner.Create<TTestForm>("TTestForm");
    EXPECT_EQ(form->Name(), "TestForm");
    EXPECT_EQ(form->windowTitle(), "test");
    EXPECT_EQ(form->size(), QSize(200, 100));
    EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Base));
    EXPECT_NE(form->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Window));
    EXPECT_TRUE(form->autoFillBackground());
    EXPECT_EQ(form->font().pixelSize(), 13);
    EXPECT_TRUE(form->font().bold() && form->font().underline());
    EXPECT_FALSE(form->font().italic() || form->font().strikeOut());
    ASSERT_NE(form->Memo1, nullptr);
    ASSERT_NE(form->Button1, nullptr);
    EXPECT_EQ(form->Memo1->font(), form->font()); // controls take the form's font
    EXPECT_EQ(form->Memo1->Name(), "Memo1");
    EXPECT_EQ(form->Memo1->Owner(), form);
    EXPECT_EQ(form->Memo1->parentWidget(), form);
    EXPECT_EQ(form->Memo1->geometry(), QRect(8, 8, 100, 50));
    EXPECT_EQ(form->Button1->text(), "Go");

    // Tab order follows TabOrder, not creation order: Button1, Memo1, Button2, and round.
    form->Show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form, testPatienceMs));
    EXPECT_EQ(QApplication::focusWidget(), form->Button1);
    for (QWidget* next :
         std::initializer_list<QWidget*>{form->Memo1, form->Button2, form->Button1}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }

    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->clicks, 1);
    EXPECT_EQ(form->lastSender, static_cast<TObject*>(form->Button1));
}

struct LoadFailure
{
    // Both the resource to load and the test's name suffix, so it must be unique and made of
    // letters, digits or underscores.
    const char* className;
    const char* errorClass;
    const char* message;
};

class FormLoadFailure : public testing::TestWithParam<LoadFailure>
{
};

// Loading happens in the constructor, so a fault leaves no form behind. Catching the base class
// lets ClassName() tell a missing resource from an unreadable one.
TEST_P(FormLoadFailure, FailsAtLoadNamingResourceLineAndFault)
{
    TComponent owner(nullptr);
    try {
        TTestForm form(&owner, GetParam().className);
        FAIL() << "loaded";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.ClassName(), GetParam().errorClass);
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// A missing resource has no line to name; the other messages begin with the class name in capitals
// and a line.
INSTANTIATE_TEST_SUITE_P(
    Resources, FormLoadFailure,
    testing::Values(
        LoadFailure{"TMissing", "EResNotFound", "Resource TMISSING not found"},
        LoadFailure{"TUnknownHandler", "EReadError",
                    "TUNKNOWNHANDLER line 5: Button1.OnClick: TUnknownHandler has no published "
                    "method Button2Click"},
        LoadFailure{"TUnknownClass", "EReadError", "TUNKNOWNCLASS line 3: unknown class TRichEdit"},
        LoadFailure{"TUnknownProperty", "EReadError",
                    "TUNKNOWNPROPERTY line 5: unknown property Memo1.WordWarp"},
        LoadFailure{"TUnknownField", "EReadError",
                    "TUNKNOWNFIELD line 3: TUnknownField has no published field Memo2"},
        LoadFailure{"TWrongFieldClass", "EReadError",
                    "TWRONGFIELDCLASS line 3: field Memo1 is not of class TButton"},
        LoadFailure{"TBadValue", "EReadError",
                    "TBADVALUE line 2: TestForm.ClientWidth: expected an integer"},
        LoadFailure{"TBadLine", "EReadError", "TBADLINE line 2: unterminated string"},
        LoadFailure{"TOtherClass", "EReadError",
                    "TOTHERCLASS line 1: form of class TSomethingElse where TOtherClass was "
                    "expected"}),
    [](const testing::TestParamInfo<LoadFailure>& info) { return info.param.className; });

} // namespace

// The form-resource reader: what it builds from good text, and what it says of bad text.
#include "forms/exceptions.h"
#include "forms/form_stream.h"

#include <gtest/gtest.h>

namespace {

// The text mixes spacing round '=' and ':', one CRLF ending, a comment and a blank line, none of
// which may reach the names or values.
TEST(FormStream, ReadsSectionsPropertiesAndValuesInOrder)
{
    const FormStream s = ReadFormStream("# comment\n"
                                        "[Form1 : TForm1]\n"
                                        "  Caption = \"a \\\"q\\\" \\\\ b \"  \n"
                                        "Font.Height = -11\r\n"
                                        "Font.Style = [fsBold, fsItalic]\n"
                                        "Empty = []\n"
                                        "\n"
                                        "[Memo1:TMemo]\n"
                                        "Lines.Strings = (\n"
                                        "  \"한 줄 \"\n"
                                        "  \"\"\n"
                                        ")\n"
                                        "OnClick = Button1Click\n",
                                        "TEST");
    EXPECT_EQ(s.form.name, "Form1");
    EXPECT_EQ(s.form.className, "TForm1");
    EXPECT_EQ(s.form.line, 2);
    // The size is asserted first because the indexing below is unchecked.
    ASSERT_EQ(s.form.properties.size(), 4u);
    EXPECT_EQ(s.form.properties[0].name, "Caption");
    // The space before the closing quote belongs to the value, while the two after it are dropped.
    // Each escaped quote or backslash becomes one character.
    EXPECT_EQ(s.form.properties[0].value.text, "a \"q\" \\ b ");
    // A dotted name stays one string here; it is not split into object and property.
    EXPECT_EQ(s.form.properties[1].name, "Font.Height");
    EXPECT_EQ(s.form.properties[1].value.integer, -11);
    EXPECT_EQ(s.form.properties[2].value.items, (std::vector<std::string>{"fsBold", "fsItalic"}));
    EXPECT_TRUE(s.form.properties[3].value.items.empty());
    // An empty items list alone would not show that [] was read as a set, so the kind is checked
    // too.
    EXPECT_EQ(s.form.properties[3].value.kind, FormValue::Kind::Set);

    ASSERT_EQ(s.components.size(), 1u);
    const FormObject& memo = s.components[0];
    EXPECT_EQ(memo.className, "TMemo");
    ASSERT_EQ(memo.properties.size(), 2u);
    EXPECT_EQ(memo.properties[0].value.kind, FormValue::Kind::StringList);
    // List items keep their trailing space, and an empty string still counts as an item.
    EXPECT_EQ(memo.properties[0].value.items, (std::vector<std::string>{"한 줄 ", ""}));
    EXPECT_EQ(memo.properties[1].value.kind, FormValue::Kind::Identifier);
    EXPECT_EQ(memo.properties[1].line, 13);
}

struct BadStream
{
    // Becomes the test's name suffix, so it must be unique, without spaces or punctuation.
    const char* name;
    const char* text;
    const char* message;
};

class FormStreamError : public testing::TestWithParam<BadStream>
{
};

// The resource name passed in comes back unchanged at the head of the message. Only EReadError is
// caught; an exception of another type escapes and fails the test.
TEST_P(FormStreamError, NamesResourceLineAndFault)
{
    try {
        ReadFormStream(GetParam().text, "TBAD");
        FAIL() << "no error for: " << GetParam().text;
    } catch (const EReadError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FormStreamError,
    testing::Values(
        BadStream{"Empty", "", "TBAD line 0: no form section"},
        BadStream{"OnlyComments", "# nothing\n\n", "TBAD line 2: no form section"},
        BadStream{"PropertyFirst", "Left = 1\n", "TBAD line 1: property outside of a section"},
        BadStream{"HeaderWithoutClass", "[Form1]\n", "TBAD line 1: expected ':'"},
        BadStream{"HeaderUnclosed", "[Form1 : TForm1\n", "TBAD line 1: expected ']'"},
        BadStream{"HeaderTrailing", "[F : T] x\n", "TBAD line 1: unexpected text 'x'"},
        BadStream{"NoEquals", "[F : T]\nLeft 1\n", "TBAD line 2: expected '='"},
        BadStream{"NoValue", "[F : T]\nLeft =\n", "TBAD line 2: expected a name"},
        BadStream{"DottedEnd", "[F : T]\nFont. = 1\n", "TBAD line 2: expected a name"},
        BadStream{"BadInteger", "[F : T]\nLeft = -x\n", "TBAD line 2: expected an integer"},
        BadStream{"HugeInteger", "[F : T]\nLeft = 99999999999999999999\n",
                  "TBAD line 2: integer out of range"},
        BadStream{"TrailingText", "[F : T]\nLeft = 1 2\n", "TBAD line 2: unexpected text '2'"},
        BadStream{"UnterminatedString", "[F : T]\nCaption = \"abc\n",
                  "TBAD line 2: unterminated string"},
        BadStream{"BadEscape", "[F : T]\nCaption = \"a\\qb\"\n", "TBAD line 2: unknown escape \\q"},
        BadStream{"SetWithoutComma", "[F : T]\nS = [a b]\n", "TBAD line 2: expected ','"},
        BadStream{"UnclosedList", "[F : T]\nL = (\n\"a\"\n",
                  "TBAD line 2: string list without its closing ')'"},
        BadStream{"BareWordInList", "[F : T]\nL = (\nabc\n)\n",
                  "TBAD line 3: expected a string in double quotes"}),
    [](const testing::TestParamInfo<BadStream>& info) { return info.param.name; });

} // namespace

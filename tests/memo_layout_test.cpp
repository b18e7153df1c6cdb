// Wrapping: the memo breaks lines at word boundaries, and a word longer than a line
// anywhere. Long paragraphs are laid out by the memo itself (large_text/memo_layout.cpp),
// which must put every line where the toolkit's own layout puts it, only faster.
#include "forms/tmemo.h"
#include "large_text/memo_layout.h"
#include "tests/memo_texts.h"
#include "tests/patience.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Where each line of each paragraph starts, once the edit has laid them out.
std::vector<std::vector<int>> LineStarts(QPlainTextEdit& edit)
{
    std::vector<std::vector<int>> starts;
    QTextDocument& doc = *edit.document();
    for (QTextBlock block = doc.firstBlock(); block.isValid(); block = block.next()) {
        doc.documentLayout()->blockBoundingRect(block);
        std::vector<int>& lines = starts.emplace_back();
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            lines.push_back(block.layout()->lineAt(i).textStart());
    }
    return starts;
}

// A memo of the main window's size and font, and beside it a plain toolkit edit with the
// memo's frame and wrapping but the toolkit's own layout, both shown with the same text.
class MemoWrap : public testing::Test
{
protected:
    void Show(const QString& text)
    {
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(11);
        SetMemoFrameAndWrap(plain);
        for (QPlainTextEdit* edit : {static_cast<QPlainTextEdit*>(&memo), &plain}) {
            edit->setFont(font);
            edit->resize(265, 265);
            edit->setPlainText(text);
            edit->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(edit, testPatienceMs));
        }
    }

    TMemo memo{nullptr, nullptr};
    QPlainTextEdit plain;
};

TEST_F(MemoWrap, OrdinaryParagraphBreaksAtWordsAsBefore)
{
    const QString paragraph =
        "-- Each press runs the whole text of the box as one chunk in a Lua state that lives "
        "as long as the window, so globals set by one run are seen by the next one.";
    Show(paragraph);
    const std::vector<std::vector<int>> lines = LineStarts(memo);
    EXPECT_EQ(lines, LineStarts(plain));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GE(lines[0].size(), 3u) << "the paragraph wraps";
    for (std::size_t i = 1; i < lines[0].size(); ++i)
        EXPECT_EQ(paragraph.at(lines[0][i] - 1), QChar(' ')) << "line " << i << " starts mid-word";
}

struct LongParagraphCase
{
    const char* name;
    QString text;
};

class MemoLongParagraph : public MemoWrap, public testing::WithParamInterface<LongParagraphCase>
{
};

TEST_P(MemoLongParagraph, WrapsAsTheToolkitWould)
{
    ASSERT_GT(GetParam().text.size(), MemoLayout::longParagraph);
    Show(GetParam().text);
    EXPECT_EQ(LineStarts(memo), LineStarts(plain));
}

// Hundreds of lines, each ended by a line separator (Shift+Enter) so that each starts a new
// line as a paragraph would, of pieces of every kind drawn at random (a fixed sequence):
// break opportunities of every kind, characters of no width, other scripts, tabs, long
// words. The layouts of both edits differed here before each of the memo's rules was in.
QString EveryKindOfCharacter()
{
    const QStringList pieces = {"a",
                                "xyz",
                                " ",
                                "  ",
                                "-",
                                "/",
                                ",",
                                ".",
                                "(",
                                ")",
                                "\t",
                                "1",
                                "23",
                                "=",
                                ";",
                                "+",
                                "\"",
                                "'",
                                "?",
                                "!",
                                "ww",
                                "WWWW",
                                "f",
                                "i",
                                "j",
                                "qwertyuiopasdfghjkl",
                                QString(QChar(0x00A0)),
                                QString(QChar(0x00AD)),
                                QString(QChar(0x200B)),
                                QString(QChar(0x200D)),
                                QString::fromUtf8("한"),
                                QString::fromUtf8("国"),
                                QString::fromUtf8("e\u0301"),
                                QString::fromUtf8("\u0301\u0302"),
                                QString::fromUtf8("😀"),
                                QString::fromUtf8("👨\u200d👩"),
                                QString::fromUtf8("ا"),
                                QString::fromUtf8("ـ")};
    std::mt19937 random(42);
    const auto draw = [&random](std::size_t n) { return std::size_t(random() % n); };
    QString text;
    for (int line = 0; line < 150; ++line) {
        const std::size_t count = 1 + draw(400);
        const bool longWords = draw(2) == 0;
        for (std::size_t i = 0; i < count; ++i) {
            text += pieces.at(qsizetype(draw(std::size_t(pieces.size()))));
            if (longWords && draw(3) != 0)
                text += "qwertyuiopasdfghjkl";
        }
        text += QChar(0x2028);
    }
    return text;
}

const QString base64Run = Repeated("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3ODkrLw", 130);

INSTANTIATE_TEST_SUITE_P(
    Texts, MemoLongParagraph,
    testing::Values(LongParagraphCase{"Words", Repeated("local s = s .. i; print(s) ", 200)},
                    LongParagraphCase{"RunBetweenWords", Repeated("x = 1 ", 300) + base64Run +
                                                             Repeated(" y = 2", 300)},
                    LongParagraphCase{"RunAtStartAndEnd", base64Run + " mid " + base64Run},
                    LongParagraphCase{"LineSeparatorsInARun",
                                      base64Run + QChar(0x2028) + base64Run},
                    LongParagraphCase{"TabThenRun", "\t," + base64Run},
                    LongParagraphCase{"EveryKindOfCharacter", EveryKindOfCharacter()}),
    [](const testing::TestParamInfo<LongParagraphCase>& info) { return info.param.name; });

} // namespace

// The memo's paste, drop and copy: plain text only, whatever the clipboard offers.
#include "forms/clipboard_text.h"
#include "forms/tmemo.h"
#include "tests/memo_texts.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QStringEncoder>
#include <QTextCursor>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// What a rich clipboard's paste must insert: its text, and nothing else.
QString TextOf(const std::function<void(QMimeData&)>& clipboard)
{
    QMimeData data;
    clipboard(data);
    return data.text();
}

struct PasteCase
{
    const char* name;
    std::function<void(QMimeData&)> copy; // what the clipboard is given
    QString inserted;                     // what each paste must insert
};

class MemoPaste : public testing::TestWithParam<PasteCase>
{
};

// With nothing copied, the X11 clipboard offers no format at all, which crashed the toolkit's
// own paste; any clipboard without text inserts nothing.
TEST_P(MemoPaste, InsertsCopiedTextAndNothingElse)
{
    TMemo memo(nullptr, nullptr);
    memo.setPlainText("x");
    memo.moveCursor(QTextCursor::End);
    auto* data = new QMimeData;
    GetParam().copy(*data);
    QGuiApplication::clipboard()->setMimeData(data); // the clipboard owns it
    QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&memo, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(memo.toPlainText(), "x" + GetParam().inserted + GetParam().inserted);
    QGuiApplication::clipboard()->clear();
}

// What the memo offers when copying or cutting is its plain text, in no richer format that
// another program could take first.
TEST(MemoCopy, OffersPlainTextOnly)
{
    TMemo memo(nullptr, nullptr);
    memo.setPlainText("a\nb");
    memo.selectAll();
    for (const int key : {Qt::Key_C, Qt::Key_X}) {
        QTest::keyClick(&memo, Qt::Key(key), Qt::ControlModifier);
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->formats(), QStringList{"text/plain"});
        EXPECT_EQ(copied->text(), "a\nb");
    }
    EXPECT_EQ(memo.toPlainText(), "");
    QGuiApplication::clipboard()->clear();
}

INSTANTIATE_TEST_SUITE_P(
    Clipboards, MemoPaste,
    testing::Values(
        PasteCase{"NoFormatAtAll", [](QMimeData&) {}, ""},
        PasteCase{"AnImageOnly",
                  [](QMimeData& d) { d.setImageData(QImage(2, 2, QImage::Format_RGB32)); }, ""},
        PasteCase{"Text", [](QMimeData& d) { d.setText("y"); }, "y"},
        PasteCase{"MarkdownTableFirst", richClipboards[0], TextOf(richClipboards[0])},
        PasteCase{"MarkdownListsAndImageFirst", richClipboards[1], TextOf(richClipboards[1])},
        PasteCase{"HtmlTableFirst", richClipboards[2], TextOf(richClipboards[2])},
        PasteCase{"RichTextAndRtfFirst", richClipboards[3], TextOf(richClipboards[3])},
        PasteCase{"MarkdownWithoutText",
                  [](QMimeData& d) { d.setData("text/markdown", "| a |\n|---|\n"); }, ""}),
    [](const testing::TestParamInfo<PasteCase>& info) { return info.param.name; });

// Each target read as what it names: a charset in any spelling, alone or not; the
// toolkit's own text where it read UTF-8 or COMPOUND_TEXT as Latin-1; COMPOUND_TEXT.
struct TargetCase
{
    const char* name;
    const char* format;
    QByteArray bytes;
    std::optional<QString> text;
};

class ClipboardTarget : public testing::TestWithParam<TargetCase>
{
};

TEST_P(ClipboardTarget, IsReadAsWhatItIs)
{
    QMimeData data;
    data.setData(GetParam().format, GetParam().bytes);
    EXPECT_EQ(ClipboardText(data), GetParam().text);
}

const QByteArray utf8 = QStringLiteral("\u00fcn\u00ef \ud55c").toUtf8();
const QString decoded = QStringLiteral("\u00fcn\u00ef \ud55c");
INSTANTIATE_TEST_SUITE_P(
    Targets, ClipboardTarget,
    testing::Values(
        TargetCase{"Utf8LowerCase", "text/plain;charset=utf-8", utf8, decoded},
        TargetCase{"Utf8UpperCase", "text/plain;charset=UTF-8", utf8, decoded},
        TargetCase{"Utf8QuotedAndSpaced", "Text/Plain; Charset=\"utf8\"", utf8, decoded},
        TargetCase{"Utf16", "text/plain;charset=utf-16le",
                   QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(decoded)), decoded},
        TargetCase{"UnknownCharsetAlone", "text/plain;charset=x-unheard-of", "abc", std::nullopt},
        TargetCase{"ToolkitTextReadAsLatin1", "text/plain", QString::fromLatin1(utf8).toUtf8(),
                   decoded},
        TargetCase{"ToolkitLatin1Kept", "text/plain", QStringLiteral("caf\u00e9").toUtf8(),
                   QStringLiteral("caf\u00e9")},
        TargetCase{"CompoundText", "COMPOUND_TEXT", "\xfcn\xef \x1b%G" + utf8.sliced(6) + "\x1b%@",
                   decoded},
        TargetCase{"CompoundTextOfJis", "COMPOUND_TEXT", "a\x1b$(B\x30\x21", std::nullopt},
        TargetCase{"NoText", "image/png", "\x89PNG", std::nullopt}),
    [](const testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

} // namespace

// The memo's text as the engine gets it, UTF-8 with CR LF between lines, read from the copy
// of the plain text the memo keeps (large_text/plain_text_mirror.cpp), which must follow
// every edit.
#include "forms/tmemo.h"
#include "tests/memo_texts.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

namespace {

struct MemoTextCase
{
    const char* name;
    QString text;      // put in the memo as plain text
    std::string bytes; // what Text() must hand out
};

class MemoText : public testing::TestWithParam<MemoTextCase>
{
};

TEST_P(MemoText, LinesJoinedByCrLfInUtf8)
{
    TMemo memo(nullptr, nullptr);
    memo.setPlainText(GetParam().text);
    const std::string text = memo.Text();
    const std::string& want = GetParam().bytes;
    // Where the texts part, rather than both whole: some are hundreds of kilobytes.
    const auto at = std::size_t(
        std::mismatch(text.begin(), text.end(), want.begin(), want.end()).first - text.begin());
    EXPECT_EQ(text.substr(at, 16), want.substr(at, 16))
        << "from byte " << at << " of " << want.size();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MemoText,
    testing::Values(
        MemoTextCase{"Empty", "", ""},
        MemoTextCase{"EveryKindOfLineBreak", QString("a\r\nb\rc\nd") + QChar(0x2028) + "e",
                     "a\r\nb\r\nc\r\nd\r\ne"},
        MemoTextCase{"TrailingEmptyLines", "x\n\n", "x\r\n\r\n"},
        // U+20AC and U+2026 share their first byte, or first two, with the separators.
        MemoTextCase{"NeighboursOfTheSeparatorsInUtf8",
                     QString::fromUtf8("한\n€…") + QChar(0x2028) + QChar(0x0085),
                     "\xED\x95\x9C\r\n\xE2\x82\xAC\xE2\x80\xA6\r\n\xC2\x85"},
        // A surrogate without its other half, which UTF-8 cannot encode, is one '?'.
        MemoTextCase{"SurrogatesAroundBreaks",
                     QString(QChar(0xD83D)) + "\n" + QChar(0xDE00) + QString::fromUtf8("😀"),
                     "?\r\n?\xF0\x9F\x98\x80"},
        MemoTextCase{"SurrogatesInTheWrongOrderAndAtTheEnd",
                     QString(QChar(0xDE00)) + QChar(0xD83D) + "a" + QChar(0xD83D), "??a?"},
        // More breaks than QString::replace handles in one batch.
        MemoTextCase{"ThousandsOfLines", Repeated("l\n", 3000),
                     [] {
                         std::string bytes;
                         for (int i = 0; i < 3000; ++i)
                             bytes += "l\r\n";
                         return bytes;
                     }()},
        // The text is read in chunks of thousands of characters: whatever their length,
        // some end inside a surrogate pair, or just before or after a line break.
        MemoTextCase{"PairsAcrossChunks", Repeated(QString::fromUtf8("😀"), 40000),
                     Repeated(QString::fromUtf8("😀"), 40000).toStdString()},
        MemoTextCase{"PairsAcrossChunksShifted",
                     "a" + Repeated(QString::fromUtf8("😀"), 40000) + "\n",
                     "a" + Repeated(QString::fromUtf8("😀"), 40000).toStdString() + "\r\n"},
        MemoTextCase{
            "LoneSurrogatesAcrossChunks",
            Repeated(QString(QChar(0xD83D)) + "a" + QChar(0xDE00) + QString::fromUtf8("😀"), 20000),
            Repeated(QString::fromUtf8("?a?😀"), 20000).toStdString()},
        MemoTextCase{"BreaksAcrossChunks", Repeated(QString::fromUtf8("😀\n한\r\n"), 20000),
                     Repeated(QString::fromUtf8("😀\r\n한\r\n"), 20000).toStdString()}),
    [](const testing::TestParamInfo<MemoTextCase>& info) { return info.param.name; });

// The memo keeps a copy of its text in step with every edit; after each one, Text() must
// hand out what the document itself holds, its separators made CR LF, its lone surrogates
// '?', and encoded.
std::string DocumentText(QTextDocument& doc)
{
    QTextCursor all(&doc);
    all.select(QTextCursor::Document);
    QString text = all.selectedText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = u'?';
    }
    return text.toStdString();
}

int RandomPosition(TMemo& memo, std::mt19937& random)
{
    return std::uniform_int_distribution<int>(0, memo.document()->characterCount() - 1)(random);
}

// The memo's cursor from one random position to another (often the same one).
void SelectRandomly(TMemo& memo, std::mt19937& random)
{
    QTextCursor cursor = memo.textCursor();
    const int anchor = RandomPosition(memo, random);
    cursor.setPosition(anchor);
    cursor.setPosition(random() % 2 == 0 ? anchor : RandomPosition(memo, random),
                       QTextCursor::KeepAnchor);
    memo.setTextCursor(cursor);
}

QString RandomPiece(std::mt19937& random)
{
    static const QString pieces[] = {"a",
                                     "print(1)",
                                     "\n",
                                     "\r\n",
                                     "\r",
                                     "한글",
                                     "\t",
                                     "€…",
                                     QString::fromUtf8("😀"),
                                     QString(QChar(0x2028)),
                                     QChar(0xD83D),
                                     "x\ny\n\nz",
                                     QChar(0x85)};
    return pieces[random() % std::size(pieces)];
}

QString RandomText(std::mt19937& random)
{
    QString text;
    for (int n = int(random() % 12); n > 0; --n)
        text += RandomPiece(random);
    return text;
}

void InputMethodCommit(TMemo& memo, const QString& text)
{
    QInputMethodEvent preedit(text, {});
    QApplication::sendEvent(&memo, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(&memo, &commit);
}

// A document of plain text holds no table, list, frame or image: one frame, lists nowhere,
// and every character in the format of text.
bool HoldsPlainTextOnly(QTextDocument& doc)
{
    if (!doc.rootFrame()->childFrames().isEmpty())
        return false;
    for (QTextBlock block = doc.firstBlock(); block.isValid(); block = block.next()) {
        if (block.textList() != nullptr)
            return false;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                return false;
    }
    return true;
}

// A drop of `data` at a random place in the memo's viewport.
void Drop(TMemo& memo, QMimeData& data, std::mt19937& random)
{
    const QPointF at(random() % 200, random() % 200);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo.viewport(), &drop);
}

struct MemoEdit
{
    const char* name;
    std::function<void(TMemo&, std::mt19937&)> apply;
};

const MemoEdit memoEdits[] = {
    {"typed",
     [](TMemo& m, std::mt19937& r) { SelectRandomly(m, r), QTest::keyClicks(&m, "ab c"); }},
    {"input method",
     [](TMemo& m, std::mt19937& r) { SelectRandomly(m, r), InputMethodCommit(m, RandomPiece(r)); }},
    {"Enter",
     [](TMemo& m, std::mt19937& r) { SelectRandomly(m, r), QTest::keyClick(&m, Qt::Key_Return); }},
    {"Shift+Enter",
     [](TMemo& m, std::mt19937& r) {
         SelectRandomly(m, r), QTest::keyClick(&m, Qt::Key_Return, Qt::ShiftModifier);
     }},
    {"Backspace",
     [](TMemo& m, std::mt19937& r) {
         SelectRandomly(m, r), QTest::keyClick(&m, Qt::Key_Backspace);
     }},
    {"Delete",
     [](TMemo& m, std::mt19937& r) { SelectRandomly(m, r), QTest::keyClick(&m, Qt::Key_Delete); }},
    {"paste",
     [](TMemo& m, std::mt19937& r) {
         QGuiApplication::clipboard()->setText(RandomText(r));
         SelectRandomly(m, r), QTest::keyClick(&m, Qt::Key_V, Qt::ControlModifier);
     }},
    {"rich paste",
     [](TMemo& m, std::mt19937& r) {
         auto* data = new QMimeData;
         richClipboards[r() % std::size(richClipboards)](*data);
         QGuiApplication::clipboard()->setMimeData(data);
         SelectRandomly(m, r), QTest::keyClick(&m, Qt::Key_V, Qt::ControlModifier);
     }},
    {"rich drop",
     [](TMemo& m, std::mt19937& r) {
         QMimeData data;
         richClipboards[r() % std::size(richClipboards)](data);
         Drop(m, data, r);
     }},
    {"cut",
     [](TMemo& m, std::mt19937& r) {
         SelectRandomly(m, r), QTest::keyClick(&m, Qt::Key_X, Qt::ControlModifier);
     }},
    {"undo", [](TMemo& m, std::mt19937&) { QTest::keyClick(&m, Qt::Key_Z, Qt::ControlModifier); }},
    {"redo",
     [](TMemo& m, std::mt19937&) {
         QTest::keyClick(&m, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
     }},
    {"all replaced by typing",
     [](TMemo& m, std::mt19937&) {
         QTest::keyClick(&m, Qt::Key_A, Qt::ControlModifier), QTest::keyClicks(&m, "q");
     }},
    {"setPlainText", [](TMemo& m, std::mt19937& r) { m.setPlainText(RandomText(r)); }},
    {"SetLines",
     [](TMemo& m, std::mt19937& r) {
         m.SetLines({RandomText(r).toStdString(), RandomText(r).toStdString()});
     }},
    {"clear", [](TMemo& m, std::mt19937&) { m.clear(); }},
    // Two edits far apart in one undo step are reported as one change spanning both.
    {"two edits in one block",
     [](TMemo& m, std::mt19937& r) {
         QTextCursor cursor(m.document());
         cursor.beginEditBlock();
         cursor.setPosition(RandomPosition(m, r));
         cursor.insertText(RandomPiece(r));
         cursor.setPosition(RandomPosition(m, r));
         cursor.setPosition(RandomPosition(m, r), QTextCursor::KeepAnchor);
         cursor.removeSelectedText();
         cursor.endEditBlock();
     }},
};

TEST(MemoMirror, FollowsEveryEdit)
{
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 random(seed);
        TMemo memo(nullptr, nullptr);
        memo.setPlainText(RandomText(random));
        for (int step = 0; step < 150; ++step) {
            const MemoEdit& edit = memoEdits[random() % std::size(memoEdits)];
            edit.apply(memo, random);
            ASSERT_EQ(memo.Text(), DocumentText(*memo.document()))
                << "seed " << seed << ", step " << step << ": " << edit.name;
            ASSERT_TRUE(HoldsPlainTextOnly(*memo.document()))
                << "seed " << seed << ", step " << step << ": " << edit.name;
        }
    }
    QGuiApplication::clipboard()->clear();
}

// No way of the user's puts a table into the memo, but its copy of the text must not
// depend on that: a cursor widens a selection that ends inside a table to the whole table,
// so a change reads back longer than reported.
TEST(MemoMirror, FollowsEditsAroundATable)
{
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 random(seed);
        TMemo memo(nullptr, nullptr);
        memo.setPlainText(RandomText(random));
        for (int step = 0; step < 100; ++step) {
            const bool table = step % 20 == 0;
            const MemoEdit& edit = memoEdits[random() % std::size(memoEdits)];
            if (table) {
                QTextCursor cursor(memo.document());
                cursor.setPosition(RandomPosition(memo, random));
                cursor.insertTable(2, 2)->cellAt(1, 1).firstCursorPosition().insertText("t");
            } else {
                edit.apply(memo, random);
            }
            ASSERT_EQ(memo.Text(), DocumentText(*memo.document()))
                << "seed " << seed << ", step " << step << ": " << (table ? "table" : edit.name);
        }
    }
    QGuiApplication::clipboard()->clear();
}

} // namespace

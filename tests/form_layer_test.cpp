// The form layer: loading a form from its resource, ownership, events and their errors.
#include "forms/exceptions.h"
#include "forms/resources.h"
#include "forms/tapplication.h"
#include "large_text/memo_layout.h"
#include "test_form.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QIcon>
#include <QImage>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace {

TEST(FormLayer, LoadsComponentsIntoFieldsWithPropertiesAndHandlers)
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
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
    const char* className;
    const char* errorClass;
    const char* message;
};

class FormLoadFailure : public testing::TestWithParam<LoadFailure>
{
};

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

// A component that reports when it is destroyed.
class TProbe : public TComponent
{
public:
    TProbe(TComponent* AOwner, std::vector<std::string>& log, std::string name)
        : TComponent(AOwner), log_(log), name_(std::move(name))
    {}
    void BeforeDestruction() override { log_.push_back("before " + name_); }
    ~TProbe() override { log_.push_back("destroy " + name_); }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

TEST(FormLayer, OwnerDestroysWhatItOwnsOnceLastFirst)
{
    std::vector<std::string> log;
    {
        TComponent owner(nullptr);
        owner.Create<TProbe>(log, "a").Create<TProbe>(log, "a.child");
        owner.Create<TProbe>(log, "b");
    }
    // A destructor's own body runs while what its component owns still exists.
    EXPECT_EQ(log, (std::vector<std::string>{"before b", "destroy b", "before a", "destroy a",
                                             "before a.child", "destroy a.child"}));
}

TEST(FormLayer, ExceptionInHandlerIsShownAndEventsGoOn)
{
    TApplication app;
    TTestForm* form = nullptr;
    app.CreateForm(form);
    ASSERT_EQ(app.MainForm(), form);
    form->onClick = [form] {
        if (form->clicks == 1)
            throw std::runtime_error("handler failed");
    };
    form->Show();

    QString shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->accept();
    });
    QTest::mouseClick(form->Button1, Qt::LeftButton); // returns once the box is closed
    EXPECT_EQ(shown, "handler failed");

    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->clicks, 2);
}

TEST(FormLayer, FailedCreateFormLeavesReferenceNull)
{
    TApplication app;
    struct TMissing : TTestForm
    {
        explicit TMissing(TComponent* owner) : TTestForm(owner, "TMissing") {}
    };
    TMissing* form = nullptr;
    EXPECT_THROW(app.CreateForm(form), EResNotFound);
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(app.ComponentCount(), 0);
    EXPECT_EQ(app.MainForm(), nullptr);
}

// The main form's font becomes the application's default font as the form is made; the font
// of any other form, or of a form the application does not own, does not.
TEST(FormLayer, OnlyTheMainFormGivesTheApplicationItsFont)
{
    const QFont before = QApplication::font();
    const QFont other(QStringLiteral("Sans"), 9); // in points: no pixel size
    QApplication::setFont(other);
    TComponent owner(nullptr);
    owner.Create<TTestForm>();
    EXPECT_EQ(QApplication::font(), other);
    {
        TApplication app;
        TTestForm* form = nullptr;
        app.CreateForm(form);
        EXPECT_EQ(QApplication::font().pixelSize(), form->font().pixelSize());
        QApplication::setFont(other);
        app.CreateForm(form);
        EXPECT_EQ(QApplication::font(), other);
    }
    QApplication::setFont(before);
}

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

QString Repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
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
        MemoTextCase{"SurrogatesAroundBreaks",
                     QString(QChar(0xD83D)) + "\n" + QChar(0xDE00) + QString::fromUtf8("😀"),
                     "?\r\n?\xF0\x9F\x98\x80"},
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
        MemoTextCase{"BreaksAcrossChunks", Repeated(QString::fromUtf8("😀\n한\r\n"), 20000),
                     Repeated(QString::fromUtf8("😀\r\n한\r\n"), 20000).toStdString()}),
    [](const testing::TestParamInfo<MemoTextCase>& info) { return info.param.name; });

// The memo keeps a copy of its text in step with every edit; after each one, Text() must
// hand out what the document itself holds, its separators made CR LF and encoded.
std::string DocumentText(QTextDocument& doc)
{
    QTextCursor all(&doc);
    all.select(QTextCursor::Document);
    QString text = all.selectedText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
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

// Clipboards that offer a rich format before their text, as editors and browsers do. The
// toolkit's own paste takes Markdown whenever it comes first, even into a plain text edit.
const std::function<void(QMimeData&)> richClipboards[] = {
    [](QMimeData& d) {
        d.setData("text/markdown", "| print(\"A\") |\n|---|\n| print(\"B\") |\n");
        d.setText("print(\"A\")\nprint(\"B\")");
    },
    [](QMimeData& d) {
        d.setData("text/markdown", "- one\n- two\n\n1. three\n\n![x](/dev/zero)\n");
        d.setText("-- a list");
    },
    [](QMimeData& d) {
        d.setHtml("<table><tr><td>a</td><td>b</td></tr></table><ul><li>c</li></ul>"
                  "<img src=\"/dev/zero\">");
        d.setText("ab\nc");
    },
    [](QMimeData& d) {
        d.setData("application/x-qrichtext", "<table><tr><td>q</td></tr></table>");
        d.setData("text/rtf", "{\\rtf1 {\\trowd \\cellx1000 r\\cell\\row}}");
        d.setText("qr");
    },
};

// What a rich clipboard's paste must insert: its text, and nothing else.
QString TextOf(const std::function<void(QMimeData&)>& clipboard)
{
    QMimeData data;
    clipboard(data);
    return data.text();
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

TEST(FormLayer, MemoTextFollowsEveryEdit)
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
TEST(FormLayer, MemoTextFollowsEditsAroundATable)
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

// Wrapping: the memo breaks lines at word boundaries, and a word longer than a line
// anywhere. Long paragraphs are laid out by the memo itself (large_text/memo_layout.cpp),
// which must put every line where the toolkit's own layout puts it, only faster.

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
            ASSERT_TRUE(QTest::qWaitForWindowExposed(edit));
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

TEST(FormLayer, ClosingMainFormEndsLoopWithoutHidingIt)
{
    TApplication app;
    TTestForm* form = nullptr;
    app.CreateForm(form);
    QTimer::singleShot(0, [form] { form->close(); });
    app.Run(); // returns when the close ends the loop
    EXPECT_TRUE(form->isVisible());
    app.DestroyComponents();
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
TEST(FormLayer, MemoCopiesPlainTextOnly)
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

// A 2 by 2 image: a transparent pixel, then red; blue, then red.
const char* const twoByTwoXpm[] = {"2 2 3 1", ". c None", "r c #ff0000", "b c #0000ff", ".r", "br"};

// The test forms come with no icon: the application has one once an image is registered
// under the name it looks for.
TEST(FormLayer, TakesItsIconFromTheImageResourceMainIcon)
{
    {
        TApplication app;
        EXPECT_TRUE(QApplication::windowIcon().isNull());
    }
    static const ImageResource mainIcon("MAINICON", twoByTwoXpm);
    TApplication app;
    const QImage icon =
        QApplication::windowIcon().pixmap(2, 2).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(2, 2));
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(icon.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(icon.pixel(0, 1), qRgb(0, 0, 255));
    EXPECT_EQ(icon.pixel(1, 1), qRgb(255, 0, 0));
}

} // namespace

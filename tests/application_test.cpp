// Ownership of components, and the application object: the forms it makes, the main form's
// font and the close that ends the event loop.
#include "forms/exceptions.h"
#include "forms/resources.h"
#include "forms/tapplication.h"
#include "tests/test_form.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

TEST(Ownership, OwnerDestroysWhatItOwnsOnceLastFirst)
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

TEST(Application, FailedCreateFormLeavesReferenceNull)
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
TEST(Application, OnlyTheMainFormGivesTheApplicationItsFont)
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

TEST(Application, ClosingMainFormEndsLoopWithoutHidingIt)
{
    TApplication app;
    TTestForm* form = nullptr;
    app.CreateForm(form);
    QTimer::singleShot(0, [form] { form->close(); });
    app.Run(); // returns when the close ends the loop
    EXPECT_TRUE(form->isVisible());
    app.DestroyComponents();
}

// A 2 by 2 image: a transparent pixel, then red; blue, then red.
const char* const twoByTwoXpm[] = {"2 2 3 1", ". c None", "r c #ff0000", "b c #0000ff", ".r", "br"};

// The test forms come with no icon: the application has one once an image is registered
// under the name it looks for.
TEST(Application, TakesItsIconFromTheImageResourceMainIcon)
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

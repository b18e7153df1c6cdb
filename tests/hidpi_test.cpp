// On a screen of twice the density the layout and the font scale with it.
#include "tests/main_window.h"
#include "ui/Unit1.h"

#include <QApplication>

#include <gtest/gtest.h>

TEST(HighDensity, ClientAreaAndFontScaleWithTheScreen)
{
    ASSERT_EQ(qgetenv("QT_SCALE_FACTOR"), "2");
    TComponent owner(nullptr);
    auto* form = &owner.Create<TForm1>();
    form->Show();
    QApplication::processEvents();
    EXPECT_EQ(form->devicePixelRatio(), 2.0);
    EXPECT_EQ(form->grab().deviceIndependentSize().toSize(), clientSize);
    EXPECT_EQ(form->grab().size(), clientSize * 2);
    EXPECT_EQ(form->Memo1->geometry(), memoGeometry); // in units of 1/96 inch
    EXPECT_EQ(QFontInfo(form->font()).pixelSize(), fontPixelSize);
}

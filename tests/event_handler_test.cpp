// An exception out of an event handler: shown in a message box, and the events go on.
#include "forms/tapplication.h"
#include "tests/test_form.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Clicks the form's button and gives the text of the message box the click shows, which
// it closes.
QString ClickAndReadTheBox(TTestForm& form)
{
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->accept();
    });
    QTest::mouseClick(form.Button1, Qt::LeftButton); // returns once the box is closed
    return shown;
}

TEST(EventHandler, ExceptionIsShownAndEventsGoOn)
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

    EXPECT_EQ(ClickAndReadTheBox(*form), "handler failed");

    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->clicks, 2);
}

TEST(EventHandler, ExceptionOfNoStandardTypeIsShownAsUnknown)
{
    TApplication app;
    TTestForm* form = nullptr;
    app.CreateForm(form);
    form->onClick = [] { throw 42; };
    form->Show();

    EXPECT_EQ(ClickAndReadTheBox(*form), "Unknown exception");
}

} // namespace

#include "forms/tapplication.h"

#include "forms/resources.h"
#include "x11/outside_destruction.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QPixmap>

TApplication* Application = nullptr;

namespace {

// Closing the main form ends the application; the form itself stays until it is destroyed.
class MainFormCloseFilter : public QObject
{
public:
    MainFormCloseFilter(TApplication& app, QObject* parent) : QObject(parent), app_(app) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        // Ignoring the event keeps Qt from hiding the window; returning true keeps the event from
        // the form itself.
        event->ignore();
        app_.Terminate();
        return true;
    }

private:
    TApplication& app_;
};

} // namespace

TApplication::TApplication() : TComponent(nullptr)
{
    // Leaves the end of the loop to the close filter.
    QApplication::setQuitOnLastWindowClosed(false);
    if (const QImage icon = LoadImageResource("MAINICON"); !icon.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

void TApplication::AddForm(TForm& form)
{
    if (mainForm_ != nullptr)
        return;
    mainForm_ = &form;
    // As a child of the form, the filter is deleted with it.
    form.installEventFilter(new MainFormCloseFilter(*this, &form));
}

void TApplication::Run()
{
    if (mainForm_ == nullptr)
        return;
    mainForm_->Show();
    // The main form's window destroyed by another client ends the application as a close does.
    WatchForOutsideDestruction(*mainForm_, [this] { Terminate(); });
    QApplication::exec();
}

void TApplication::Terminate()
{
    QCoreApplication::quit();
}

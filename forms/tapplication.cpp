#include "tapplication.h"

#include "resources.h"
#include "tform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>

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
    QApplication::setQuitOnLastWindowClosed(false);
    const QString icon = ResourcePath("MAINICON");
    if (QFile::exists(icon))
        QApplication::setWindowIcon(QIcon(icon));
}

void TApplication::AddForm(std::unique_ptr<TComponent> owned, TForm& form)
{
    InsertComponent(std::move(owned));
    if (mainForm_ != nullptr)
        return;
    mainForm_ = &form;
    form.installEventFilter(new MainFormCloseFilter(*this, &form));
}

void TApplication::Run()
{
    if (mainForm_ == nullptr)
        return;
    mainForm_->Show();
    QApplication::exec();
}

void TApplication::Terminate()
{
    QCoreApplication::quit();
}

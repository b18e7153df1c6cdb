#include "forms/tapplication.h"

#include "forms/resources.h"
#include "forms/xpm_image.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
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
        event->ignore();
        app_.Terminate();
        return true;
    }

private:
    TApplication& app_;
};

// Reads the icon, an XPM image, without the image-format plugins (ReadXpm); an icon in any
// other format takes the general route, which loads them.
QIcon LoadIcon(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        if (const QImage image = ReadXpm(file.readAll()); !image.isNull())
            return QIcon(QPixmap::fromImage(image));
    return QIcon(path);
}

} // namespace

TApplication::TApplication() : TComponent(nullptr)
{
    QApplication::setQuitOnLastWindowClosed(false);
    const QString icon = ResourcePath("MAINICON");
    if (QFile::exists(icon))
        QApplication::setWindowIcon(LoadIcon(icon));
}

void TApplication::AddForm(TForm& form)
{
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

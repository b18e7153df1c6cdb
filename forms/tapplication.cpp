#include "forms/tapplication.h"

#include "forms/resources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QImageReader>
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

// Reads the icon with Qt's built-in PNG reader alone. Left to work the format out from the
// contents, Qt loads the MIME database and every image-format plugin (libjpeg with them)
// at start-up: most of a megabyte resident for one small PNG. An icon in any other
// format still takes that general route.
QIcon LoadIcon(const QString& path)
{
    QImageReader png(path, "PNG");
    png.setAutoDetectImageFormat(false);
    if (const QImage image = png.read(); !image.isNull())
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

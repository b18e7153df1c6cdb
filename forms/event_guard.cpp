#include "event_guard.h"

#include <QApplication>
#include <QMessageBox>

void GuardEvent(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(std::runtime_error("Unknown exception"));
    }
}

void ShowException(const std::exception& e)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                    QString::fromUtf8(e.what()), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

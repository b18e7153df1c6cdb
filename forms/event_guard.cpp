/*
 * Runs callbacks inside a catch-all, so that what they throw becomes a call to a reporter, here a
 * message box.
 */
#include "event_guard.h"

#include <QApplication>
#include <QMessageBox>

#include <stdexcept>

bool RunReporting(const std::function<void()>& work,
                  const std::function<void(const std::exception&)>& report)
{
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        report(e);
    } catch (...) {
        report(std::runtime_error("Unknown exception"));
    }
    return false;
}

void GuardEvent(const std::function<void()>& handler)
{
    RunReporting(handler, ShowException);
}

void ShowException(const std::exception& e)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                    QString::fromUtf8(e.what()), QMessageBox::Ok, QApplication::activeWindow());
    // Blocks in a nested event loop until the box is dismissed, so other events can be handled
    // meanwhile.
    box.exec();
}

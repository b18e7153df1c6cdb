// How exceptions are shown: the guard around event handlers and its message box.
#include "forms/exception_report.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <functional>

void GuardEvent(const std::function<void()>& handler)
{
    const auto flushThenShow = [](const std::exception& e) {
        std::fflush(nullptr); // what was written before the failure is out before the box
        ShowException(e);
    };
    RunReporting(handler, flushThenShow);
    std::fflush(nullptr);
}

void ShowException(const std::exception& e)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                    QString::fromUtf8(e.what()), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

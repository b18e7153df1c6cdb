// The toolkit's application object, with every event it delivers guarded: an exception that
// leaves one of the toolkit's own handlers (a paste, an input method or a focus change
// meeting std::bad_alloc when memory is short) is reported in one line on standard error
// and the event is dropped, where the toolkit would end the process and lose the text in
// the box. The handlers of the program's own controls are guarded by GuardEvent already.
#pragma once

#include <QApplication>

class GuardedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

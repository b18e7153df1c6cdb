// luapad with a test or a benchmark at the keyboard: the program's own start-up
// (RunProgram) and window (TForm1), but the script box is filled from files and the button
// pressed by this driver.
//
//   luapad_driver [--stay] [--click-time] SCRIPT... [-- TOOLKIT-OPTION...]
//
// Once the window is on the screen (ShownWatch: a person could see it), each SCRIPT file in
// turn is put into the box and run by a click on the button. Then the window is closed as by
// its close button, or with --stay left open until the process is ended. With --click-time,
// the steady clock's reading (nanoseconds) just before each click is written to standard
// error as "click_ns=N". What follows "--" is the toolkit's (-geometry 800x600, -platform
// xcb), as if given to luapad. The exit code is the program's.
#include "forms/tapplication.h"
#include "runtime/program.h"
#include "tests/read_file.h"
#include "ui/Unit1.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Tells whether a window is on the screen. Exposed is not enough: on Wayland a window is
// exposed once the compositor has configured it, before its first picture is handed over,
// and a compositor drops what a client sent if the client is gone before it reads it. So
// after the first paint while exposed the watch asks for an update, which the toolkit
// delivers on Wayland only once the compositor has shown that picture (its frame callback)
// and elsewhere at once.
class ShownWatch : public QObject
{
public:
    explicit ShownWatch(QWidget* window) : QObject(window), window_(window)
    {
        window->installEventFilter(this);
    }
    bool Shown() const { return shown_; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        QWindow* handle = window_->windowHandle();
        if (object == window_ && event->type() == QEvent::Paint && !asked_ && handle != nullptr &&
            handle->isExposed()) {
            asked_ = true;
            handle->installEventFilter(this);
            handle->requestUpdate();
        } else if (object == handle && event->type() == QEvent::UpdateRequest) {
            shown_ = true; // the watch looks at the window's events only once it has asked
        }
        return false;
    }

private:
    QWidget* window_;
    bool asked_ = false;
    bool shown_ = false;
};

// Calls `act` once `form` is on the screen, checking every few milliseconds.
void WhenShown(QWidget* form, const std::function<void()>& act)
{
    auto* watch = new ShownWatch(form);
    auto* poll = new QTimer(form);
    QObject::connect(poll, &QTimer::timeout, form, [=] {
        if (!watch->Shown())
            return;
        poll->stop();
        act();
    });
    poll->start(5);
}

void WriteClickTime()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(
        stderr, "click_ns=%lld\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stderr);
}

} // namespace

int main(int argc, char* argv[])
{
    IsConsole = true;
    bool stay = false, clickTime = false;
    std::vector<std::string> scripts;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--stay") == 0)
            stay = true;
        else if (std::strcmp(argv[i], "--click-time") == 0)
            clickTime = true;
        else
            scripts.push_back(ReadFile(argv[i]));
    }
    // The toolkit sees no arguments meant for the driver: its own follow the name.
    std::vector<char*> programArgv = {argv[0]};
    if (i < argc)
        programArgv.insert(programArgv.end(), argv + i + 1, argv + argc);
    programArgv.push_back(nullptr);
    int programArgc = static_cast<int>(programArgv.size()) - 1;
    return RunProgram(programArgc, programArgv.data(), [&] {
        Application->Initialize();
        Application->CreateForm(Form1);
        WhenShown(Form1, [&] {
            for (const std::string& script : scripts) {
                Form1->Memo1->setPlainText(QString::fromUtf8(script));
                if (clickTime)
                    WriteClickTime();
                Form1->Button1->click();
            }
            if (!stay)
                Form1->close();
        });
        Application->Run();
    });
}

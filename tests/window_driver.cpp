// luapad with a test at the keyboard: the program's own start-up (RunProgram) and window
// (TForm1), but the script box is filled from files and the button pressed by this driver.
//
//   luapad_driver [--stay] SCRIPT...
//
// Once the window is on the screen (exposed: a person could see it), each SCRIPT file in
// turn is put into the box and run by a click on the button. Then the
// window is closed as by its close button, or with --stay left open until the process is
// ended. The exit code is the program's.
#include "forms/tapplication.h"
#include "read_file.h"
#include "runtime/program.h"
#include "ui/Unit1.h"

#include <QTimer>
#include <QWindow>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Calls `act` once `form` is exposed, checking every few milliseconds.
void WhenExposed(QWidget* form, const std::function<void()>& act)
{
    auto* poll = new QTimer(form);
    QObject::connect(poll, &QTimer::timeout, form, [=] {
        const QWindow* window = form->windowHandle();
        if (window == nullptr || !window->isExposed())
            return;
        poll->stop();
        act();
    });
    poll->start(5);
}

} // namespace

int main(int argc, char* argv[])
{
    IsConsole = true;
    bool stay = false;
    std::vector<std::string> scripts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stay") == 0) {
            stay = true;
            continue;
        }
        scripts.push_back(ReadFile(argv[i]));
    }
    int programArgc = 1; // the toolkit sees no arguments meant for the driver
    return RunProgram(programArgc, argv, [&] {
        Application->Initialize();
        Application->CreateForm(Form1);
        WhenExposed(Form1, [&] {
            for (const std::string& script : scripts) {
                Form1->Memo1->setPlainText(QString::fromUtf8(script));
                Form1->Button1->click();
            }
            if (!stay)
                Form1->close();
        });
        Application->Run();
    });
}

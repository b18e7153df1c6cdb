// luapad as a process with its button pressed once: the program's own start-up
// (RunProgram) and window (TForm1), the script box filled from a file. For the figures
// that set the program against another process writing into the same kind of pipe.
//
//   click_driver SCRIPT
//
// Once the window is up, the box gets the file's text and the button is clicked; the
// steady clock's reading (nanoseconds) just before the click is written to standard error
// as "click_ns=N". Then the window is closed as by its close button.
#include "forms/tapplication.h"
#include "runtime/program.h"
#include "ui/Unit1.h"

#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: click_driver SCRIPT\n");
        return 2;
    }
    IsConsole = true;
    std::ifstream file(argv[1], std::ios::binary);
    const std::string script{std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>()};
    int programArgc = 1; // the toolkit sees no arguments meant for the driver
    return RunProgram(programArgc, argv, [&] {
        Application->Initialize();
        Application->CreateForm(Form1);
        QTimer::singleShot(0, [&] {
            Form1->Memo1->setPlainText(QString::fromUtf8(script));
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::fprintf(stderr, "click_ns=%lld\n",
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fflush(stderr);
            Form1->Button1->click();
            Form1->close();
        });
        Application->Run();
    });
}

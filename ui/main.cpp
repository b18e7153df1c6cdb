/*
 * Hands RunProgram a callback that initializes the application, creates Form1 and then runs it.
 */
#include "forms/tapplication.h"
#include "runtime/program.h"
#include "ui/Unit1.h"

int main(int argc, char* argv[])
{
    IsConsole = true;
    return RunProgram(argc, argv, [] {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    });
}

#include "Unit1.h"
#include "program.h"
#include "tapplication.h"

int main(int argc, char* argv[])
{
    IsConsole = true;
    return RunProgram(argc, argv, [] {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    });
}

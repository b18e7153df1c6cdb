// The application object: owns the forms, shows the main one and runs the event loop
// until the main form is closed, or its window destroyed by another X client.
#pragma once

#include "forms/tcomponent.h"
#include "forms/tform.h"

class TApplication : public TComponent
{
public:
    // Needs a QApplication; takes the icon from the resource "MAINICON" when there is one.
    TApplication();

    // The entry's step between making the application and its forms: empty, as nothing
    // yet needs setting up there.
    void Initialize() {}

    // Constructs a form of class T owned by the application and stores it in `reference`
    // (left null when construction throws). The first form made becomes the main form.
    template <class T> void CreateForm(T*& reference)
    {
        reference = nullptr;
        reference = &Create<T>();
        AddForm(*reference);
    }

    // Shows the main form and handles events until Terminate.
    void Run();
    // Ends the event loop; closing the main form calls this, and so does the destruction of
    // its window by another client.
    void Terminate();
    // For tests: the main form, null until one is made.
    TForm* MainForm() const { return mainForm_; }
    // Until a form has been made and added, the form being made is the first.
    bool NextFormIsMain() const override { return mainForm_ == nullptr; }

private:
    void AddForm(TForm& form);

    TForm* mainForm_ = nullptr;
};

// The program's one application object, set while RunProgram runs.
extern TApplication* Application;

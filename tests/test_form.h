// A small form class for testing the form layer against the resources in tests/forms/.
#pragma once

#include "forms/tbutton.h"
#include "forms/tform.h"
#include "forms/tmemo.h"

#include <functional>
#include <string>

class TTestForm : public TForm
{
public:
    TMemo* Memo1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    void Button1Click(TObject* Sender)
    {
        lastSender = Sender;
        ++clicks;
        if (onClick)
            onClick();
    }

    int clicks = 0;
    TObject* lastSender = nullptr;
    std::function<void()> onClick;

    // Loads the resource named after `className` in capitals.
    explicit TTestForm(TComponent* AOwner, const std::string& className = "TTestForm")
        : TForm(AOwner)
    {
        LoadFormResource(TPublished(className)
                             .Field("Memo1", this, &TTestForm::Memo1)
                             .Field("Button1", this, &TTestForm::Button1)
                             .Field("Button2", this, &TTestForm::Button2)
                             .Method("Button1Click", this, &TTestForm::Button1Click));
    }
};

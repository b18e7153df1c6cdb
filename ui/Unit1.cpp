#include "ui/Unit1.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner)
{
    LoadFormResource(TPublished("TForm1")
                         .Field("Memo1", this, &TForm1::Memo1)
                         .Field("Button1", this, &TForm1::Button1)
                         .Method("Button1Click", this, &TForm1::Button1Click));
    LuaState = CreateLuaState();
}

TForm1::~TForm1()
{
    // The owner has hidden the window; the memo and the button are still here.
    if (LuaState != nullptr)
        lua_close(LuaState);
}

void TForm1::Button1Click([[maybe_unused]] TObject* Sender)
{
    if (LuaState == nullptr)
        return;
    const std::string text = Memo1->Text();
    ExecuteLuaString(LuaState, text);
}

// The main window: a script box and a button that runs the box's text in the window's
// own Lua state, which lives as long as the window.
#pragma once

#include "forms/tbutton.h"
#include "forms/tform.h"
#include "forms/tmemo.h"
#include "script_engine/lua_engine.h"

class TForm1 : public TForm
{
public: // published to the form resource
    TMemo* Memo1 = nullptr;
    TButton* Button1 = nullptr;
    void Button1Click(TObject* Sender);

private:
    lua_State* LuaState = nullptr; // null when Lua could not make a state

public:
    explicit TForm1(TComponent* AOwner);
    ~TForm1() override;
};

extern TForm1* Form1;

// A Lua state made by the engine and closed when it goes out of scope.
#pragma once

#include "script_engine/lua_engine.h"

#include <memory>

struct StateCloser
{
    void operator()(lua_State* L) const { lua_close(L); }
};
using StatePtr = std::unique_ptr<lua_State, StateCloser>;

// Link-time stand-ins for three Lua library entry points. Test programs that link
// lua_seams.cpp get these definitions ahead of the shared Lua library's; each one
// forwards to the real function unless a test asks otherwise, and counts its calls. And an
// allocator for the states luaL_newstate makes that can be told to fail.
#pragma once

#include <lua.hpp>

#include <functional>
#include <string>

namespace seams {

struct Counters
{
    int newState = 0;
    int close = 0;
    int load = 0;
    lua_State* lastState = nullptr;   // what the last luaL_newstate handed out
    const char* lastBuffer = nullptr; // what the last luaL_loadbuffer was given
    size_t lastLength = 0;
    const char* lastName = nullptr;
    std::string lastText; // a copy of the bytes it was given
};

// Calls seen since the last Reset.
Counters& Calls();
void Reset();

// While true, luaL_newstate hands out no state, as when memory is exhausted.
void FailNewState(bool fail);

// While true, luaL_newstate gives each state it makes an allocator of the test's own
// (realloc and free, as the library's), whose growths FailAllocation can make fail.
void FailableAllocator(bool on);
// That allocator refuses the n-th growth from now (counted from 1), as malloc does when
// memory is exhausted, and with `persistent` every growth after it too; 0: it refuses none.
void FailAllocation(long n, bool persistent = false);
// Growths it was asked for since the last FailAllocation.
long Growths();

// Called inside lua_close, before the state is really closed.
void OnClose(std::function<void()> hook);
// Called inside luaL_newstate, before a state is made.
void OnNewState(std::function<void()> hook);

} // namespace seams

// Library functions that grow a coroutine other than the running one: coroutine.resume
// (its arguments go onto the coroutine's stack), the functions coroutine.wrap makes, and
// debug.getinfo on another thread (the function and the lines it pushes there). Lua raises a
// refused allocation on the thread that allocates, and one that is not running has no
// protected call to catch it: the error would reach Lua's panic function and end the
// process. Here that growth is done first, where a refusal becomes Lua's ordinary memory
// error in the running code (lua_heap.h, GrowOtherThread).
#pragma once

#include <lua.hpp>

// coroutine.resume and coroutine.wrap are rows of the table of checks (lua_mends.cpp). This
// replaces debug.getinfo, in a state whose libraries are open and whose checks (lua_mends.h)
// are in place. The stack is left as found.
void GuardOtherThreads(lua_State* L);

// The Lua script engine: one prepared state per owner, texts run in it as single chunks.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <string>

// Makes a state with the eight standard libraries open and an empty stack. Its heap is
// capped (memory_budget/memory_budget.h, lua_heap.h): a script that needs more meets Lua's memory
// error. The few library functions that a script could make crash the process are checked
// first (lua_check_table.h). Returns null when Lua cannot allocate a state; the caller then runs
// and closes nothing.
lua_State* CreateLuaState();

// Runs `text` as one chunk; true only when it loaded and ran without error.
// The stack is left at the height it had. A text starting with ESC (a precompiled chunk)
// is refused: false, and nothing of it runs. Floating-point traps are masked during the
// run and restored after it; a failed run, or one during which the heap refused to grow,
// is followed by a full garbage collection.
bool ExecuteLuaString(lua_State* L, const std::string& text);

// As ExecuteLuaString, for `len` bytes at `buf` (no terminating zero needed).
bool ExecuteLuaBuffer(lua_State* L, const char* buf, std::size_t len);

// True when `len` bytes at `buf` start like a precompiled chunk (with ESC). Lua does not
// verify precompiled chunks, and a malformed one can crash the process: a run is text from
// the script box, and such a chunk is not loaded.
bool IsBinary(const char* buf, std::size_t len);

// Checks at the boundary of Lua's standard library, put in front of the few functions
// that a plain script can make crash the process: each wrapper refuses the call that would
// crash with an error, as Lua does for its other bad arguments, and hands every other call
// to the library's own function unchanged.
#pragma once

#include <lua.hpp>

#include <cstddef>

// Deepest a pattern may make the matcher recurse: one level per quantified item and per
// capture bracket. The matcher takes about 70 bytes of C stack per level, so this is well
// under half a megabyte; the stack overflows at about 110000 levels in 8 MiB.
constexpr int maxPatternDepth = 5000;

// Replaces, in a state whose eight libraries are open: unpack; string.find, string.match,
// string.gmatch and string.gsub; debug.getinfo, debug.setlocal, debug.getfenv,
// debug.setfenv and debug.setmetatable. The stack is left as found.
void MendLuaLibraries(lua_State* L);

// The recursion depth of the matcher that `pattern` can reach, as counted above.
int PatternDepth(const char* pattern, std::size_t length);

// The checked library functions that lua_mends.cpp puts in a state, and what they share.
// Each runs as a C closure whose upvalue 1 is the library's function and upvalue 2 the table
// of checks (lua_mends.h).
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

// Runs the library's own function in the check's place: on the same stack and frame, so that
// its argument errors name the function as the script called it, its errors carry the
// script's line, and the levels it counts start where the script called.
int CallOriginal(lua_State* L);

int CheckedUnpack(lua_State* L);
int CheckedClose(lua_State* L);

int CheckedFind(lua_State* L);
int CheckedMatch(lua_State* L);
int CheckedGmatch(lua_State* L);
int CheckedGsub(lua_State* L);

int CheckedGetinfo(lua_State* L);
int CheckedSetlocal(lua_State* L);
int CheckedGetfenv(lua_State* L);
int CheckedSetfenv(lua_State* L);
int CheckedSetmetatable(lua_State* L);

// The recursion depth of the matcher that `pattern` can reach on a subject of `subject`
// bytes: one level per capture bracket and per item repeated with '*', '+' or '-', and one
// per optional item ('?') that matches a character, so no more of those than the subject has.
int PatternDepth(const char* pattern, std::size_t length, std::size_t subject = SIZE_MAX);

// Deepest a pattern may make the matcher recurse on the calling thread now: what is left of
// its stack, less a reserve for what the matcher calls at its deepest, over the bytes the
// matcher takes per level.
int PatternDepthLimit();

// Bytes of C stack the library's matcher takes per level, at most (measured by the tests on
// this platform's library), and the stack kept back for what it calls at its deepest level
// (the allocator, an error raised).
constexpr std::size_t matcherBytesPerLevel = 128;
constexpr std::size_t matcherStackReserve = std::size_t{64} << 10;

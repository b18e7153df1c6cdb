// The checked library functions that lua_mends.cpp puts in a state, and what they share.
// Each runs as a C closure whose upvalue 1 is the library's function and upvalue 2 the table
// of checks (lua_mends.h). A check that must run another first calls it in C, in its frame.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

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

int CheckedResume(lua_State* L);
int CheckedWrap(lua_State* L);

// debug.getinfo on `thread`, another than L's, with its growth there done first
// (lua_threads.cpp); `getinfo` runs the library's function as a check on L would.
int GetinfoOfOtherThread(lua_State* L, lua_State* thread, lua_CFunction getinfo);

// Messages Lua makes on a coroutine outside any protected call, where an allocation refused
// would end the process: the table of checks holds them, so that Lua finds them made.
std::span<const char* const> ThreadMessages();

// The recursion depth of the matcher that `pattern` can reach on a subject of `subject`
// bytes: one level per capture bracket and per item repeated with '*', '+' or '-', and one
// per optional item ('?') that matches a character, so no more of those than the subject has.
int PatternDepth(const char* pattern, std::size_t length, std::size_t subject = SIZE_MAX);

// Whether the matcher can raise an error on its way through `pattern` (a malformed pattern,
// a bad capture): never false where it can.
bool PatternMayRaise(const char* pattern, std::size_t length);

// Bytes of C stack the library's matcher takes per level, at most (measured by the tests on
// this platform's library), and the stack kept back for what it calls at its deepest level
// (the allocator, an error raised).
constexpr std::size_t matcherBytesPerLevel = 128;
constexpr std::size_t matcherStackReserve = std::size_t{64} << 10;

// An error raised at the matcher's deepest level runs the script's error handler there, and
// the finalisers its message's allocation may let the collector run: Lua code that can nest
// C calls (callbacks, metamethods, protected calls) up to Lua's limit, raised by an eighth
// for errors in error handling. Each nested call takes at most this many bytes (a
// string.gsub callback, whose frame holds a buffer of BUFSIZ bytes, takes the most;
// measured by the tests); a pattern that may raise keeps all of that back as well.
constexpr std::size_t bytesPerCallLevel = std::size_t{12} << 10;
constexpr std::size_t raiseStackReserve =
    matcherStackReserve + (LUAI_MAXCCALLS + (LUAI_MAXCCALLS >> 3)) * bytesPerCallLevel;

// Deepest a pattern may make the matcher recurse on the calling thread now: what is left of
// its stack, less `reserve` for what runs at the matcher's deepest level, over the bytes the
// matcher takes per level.
int PatternDepthLimit(std::size_t reserve = matcherStackReserve);

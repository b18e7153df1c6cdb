// The checked library functions that lua_check_table.cpp puts in a state, and what they share.
// Each runs as a C closure with the upvalues below. A check that must run another first calls
// it in C, in its frame.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

// The library's function.
constexpr int libraryUpvalue = 1;
// The table of checks: each library function -> its checked function.
constexpr int checksUpvalue = 2;
// The table of copies: each private table (lua_check_table.h) -> the copy that debug.getfenv
// hands out for it.
constexpr int copiesUpvalue = 3;
// The list of thread messages (ThreadMessages).
constexpr int messagesUpvalue = 4;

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
// would end the process: the checks hold them (messagesUpvalue), so that Lua finds them made.
std::span<const char* const> ThreadMessages();

// The recursion depth of the matcher that `pattern` can reach on a subject of `subject`
// bytes: one level per capture bracket and per item repeated with '*', '+' or '-', and one
// per optional item ('?') that matches a character, so no more of those than the subject has.
int PatternDepth(const char* pattern, std::size_t length, std::size_t subject = SIZE_MAX);

// Whether the matcher can raise an error on its way through `pattern` (a malformed pattern,
// a bad capture): never false where it can. Declared here for tests.
bool PatternMayRaise(const char* pattern, std::size_t length);

// The C stack the Lua library takes in this process, per level of its pattern matcher and per
// C call a script nests (a callback, a metamethod, a protected call, a coroutine), each the most
// over every kind of level or call, and an eighth more. The CPU, the compiler and the library's
// build decide them, so they are measured, not assumed: the first time a pattern deep enough
// to need them is checked, on a thread of the measure's own, in states made for it
// (lua_stack_measure.cpp). A constant of the process from then on, never measured again. Both
// are zero where the measure could not be made (no thread could be started, no memory): the
// guard then refuses every pattern it would have needed them for.
struct LibraryStack
{
    std::size_t bytesPerLevel = 0;
    std::size_t bytesPerNestedCall = 0;
};
const LibraryStack& MeasuredLibraryStack();

// The stack kept back for what the matcher calls at its deepest level (the allocator, an error
// raised).
constexpr std::size_t matcherStackReserve = std::size_t{64} << 10;

// Deepest a pattern may make the matcher recurse on the calling thread now: what is left of
// its stack, less what runs at the matcher's deepest level, over the bytes the matcher takes
// per level. A pattern that `mayRaise` keeps more back: an error raised there runs the
// script's error handler there, and the finalisers its message's allocation may let the
// collector run, Lua code that can nest C calls up to Lua's limit, raised by an eighth for
// errors in error handling.
int PatternDepthLimit(bool mayRaise = false);

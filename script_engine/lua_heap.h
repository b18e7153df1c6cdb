// A count of the bytes a Lua state holds, kept by an allocator wrapped around the one the
// state was made with, which refuses to grow the heap beyond a cap. The count lives in a
// block of the state's own allocator and goes with the state's last block, so lua_close
// stays the one call that ends both.
#pragma once

#include <lua.hpp>

#include <cstddef>

// A run may take `runReserve` above what the heap held when it started, even beyond the
// cap, so that a small chunk (`tree = nil collectgarbage()`) loads and runs when an earlier
// run left the heap full; that reserve ends `maxSurplus` above the cap, but `leastRoom`
// above what the heap holds is always given, for the collection after a run and for a
// short chunk.
constexpr std::size_t runReserve = std::size_t{1} << 20;
constexpr std::size_t maxSurplus = std::size_t{32} << 20;
constexpr std::size_t leastRoom = std::size_t{64} << 10;

// Gives the final cap of a heap that holds `held` bytes, or 0 when it cannot tell now. It is
// called inside the allocator, in the middle of whatever Lua was doing: it must raise no
// error, let no exception out and call nothing of Lua's.
using FinalCapQuery = std::size_t (*)(std::size_t held) noexcept;

// Wraps L's allocator with the counting one, the heap capped at `cap` bytes. With a
// `query`, `cap` is provisional: the first growth that `cap` would refuse asks the query
// for the final cap instead (never below `cap`), and is refused only if that one refuses it too;
// after an answer of 0 the next such growth asks again. False, and L left as it was, when
// the count's own block cannot be allocated.
bool InstallLuaHeapCounter(lua_State* L, std::size_t cap, FinalCapQuery query = nullptr);

// The four calls below do nothing, and give false or 0, on a state without the counter.

// For tests and fuzz targets, which run under a cap of their own: makes `cap` the cap for
// good, the query is asked no more. Counts as the start of a run.
bool FixLuaHeapCap(lua_State* L, std::size_t cap);
// For tests: the bytes the heap holds.
std::size_t LuaHeapHeld(lua_State* L);
// Called before each run and before the collection after one: the run's limit (runReserve,
// maxSurplus, leastRoom) is reckoned from what the heap holds at this moment.
void BeginLuaHeapRun(lua_State* L);
// Whether an allocation was refused, by the cap or by malloc, since BeginLuaHeapRun.
bool LuaHeapRefused(lua_State* L);

// Calls `grow`, which grows a thread of L's that is not running (lua_checkstack or
// lua_getinfo on a suspended coroutine) and does nothing else: it calls no Lua function and
// raises no error. Lua raises a refusal on the thread that allocates, and a thread that is
// not running has no protected call to catch it: Lua would call its panic function and end
// the process. Here a refusal ends `grow` at once instead, and false is returned, so that
// the caller raises the memory error on the running thread. A state whose heap is not
// capped just calls `grow`.
bool GrowOtherThread(lua_State* L, void (*grow)(void* data), void* data);

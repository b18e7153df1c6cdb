// ExecuteLuaBuffer with arbitrary text, in a fresh state for each input. The harness, not
// the engine, fences the script in: a budget of instructions and calls, the heap's cap
// lowered to 64 MiB, and no library function that reaches outside the process (files,
// commands, exit, the debug library that could lift the budget) or that only a script's own
// choice could misuse (loading precompiled code, which Lua does not verify). Inputs may
// start with ESC: the engine must refuse those itself.
#include "script_engine/lua_engine.h"
#include "script_engine/lua_heap.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t memoryCap = std::size_t{64} << 20;
// A run may take half a million ticks: an instruction is one, a call of any function ten, as
// C functions (loadstring, gsub, error handling) do much work for few instructions.
constexpr long budget = 500'000;
constexpr int hookEvery = 100; // instructions between two count events
constexpr long callTicks = 10;
long ticksLeft = 0;

void Budget(lua_State* L, lua_Debug* event)
{
    ticksLeft -= event->event == LUA_HOOKCOUNT ? hookEvery : callTicks;
    if (ticksLeft > 0)
        return;
    // From here on every instruction of this thread fails, so that no pcall in a loop can
    // catch the error and go on.
    lua_sethook(L, Budget, LUA_MASKCOUNT | LUA_MASKCALL, 1);
    luaL_error(L, "instruction budget spent");
}

// The handler given to xpcall, wrapped: once the budget is spent, the error goes through
// untouched without a single instruction run. Otherwise the handler's first instruction
// fails too, the failing handler is called for that error in turn, and a few hundred
// nested xpcalls take minutes to unwind.
int guarded(lua_State* L)
{
    if (ticksLeft <= 0)
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int guard(lua_State* L)
{
    lua_settop(L, 1);
    lua_pushcclosure(L, guarded, 1);
    return 1;
}

// loadstring, refusing precompiled chunks as the engine does for whole runs.
int loadText(lua_State* L)
{
    std::size_t len = 0;
    const char* text = luaL_checklstring(L, 1, &len);
    if (IsBinary(text, len)) {
        lua_pushnil(L);
        lua_pushliteral(L, "precompiled chunks are not loaded here");
        return 2;
    }
    if (luaL_loadbuffer(L, text, len, luaL_optstring(L, 2, text)) != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

const char* const fence = R"(
    local rep, len, cap, guard, xpcall = string.rep, string.len, ...
    _G.xpcall = function(f, handler) return xpcall(f, guard(handler)) end
    os.exit, os.execute, os.remove, os.rename, os.tmpname, os.setlocale = nil
    io, debug, dofile, loadfile, load, newproxy = nil
    package.loaded.io, package.loaded.debug = nil
    package.loadlib, package.path, package.cpath = nil, '', ''
    string.dump = nil
    -- string.rep loops in C, where no hook can stop it, even for an empty string
    string.rep = function(s, n)
        if len(s) == 0 then return rep(s, 0) end
        if len(s) * (tonumber(n) or 0) > cap then error('not enough memory') end
        return rep(s, n)
    end
)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lua_State* L = CreateLuaState();
    if (L == nullptr)
        return 0;
    FixLuaHeapCap(L, memoryCap);

    lua_register(L, "loadstring", loadText);
    if (luaL_loadstring(L, fence) != 0)
        __builtin_trap();
    lua_pushnumber(L, static_cast<lua_Number>(memoryCap));
    lua_pushcfunction(L, guard);
    lua_getglobal(L, "xpcall");
    if (lua_pcall(L, 3, 0, 0) != 0)
        __builtin_trap();

    ticksLeft = budget;
    lua_sethook(L, Budget, LUA_MASKCOUNT | LUA_MASKCALL, hookEvery);
    const int top = lua_gettop(L);
    ExecuteLuaBuffer(L, reinterpret_cast<const char*>(data), size);
    if (lua_gettop(L) != top)
        __builtin_trap();
    lua_close(L);
    return 0;
}

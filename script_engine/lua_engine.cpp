#include "script_engine/lua_engine.h"

#include "memory_budget/memory_budget.h"
#include "script_engine/lua_check_table.h"
#include "script_engine/lua_heap.h"

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <optional>

namespace {

// Argument given to every library opener, and the global cleared once they are all open.
const char* const openerArg = "tempLibAddFunc";

const lua_CFunction openers[] = {
    luaopen_base,   luaopen_io,   luaopen_table, luaopen_os,
    luaopen_string, luaopen_math, luaopen_debug, luaopen_package,
};

} // namespace

bool IsBinary(const char* buf, std::size_t len)
{
    return len > 0 && buf[0] == LUA_SIGNATURE[0];
}

namespace {

// Scripts get IEEE results (inf, nan, and what the C library gives for a conversion that C
// leaves undefined) even when some library has unmasked floating-point traps: traps are
// held for the run and the caller's environment, flags included, comes back afterwards.
// Where there is no environment to hold (feholdexcept fails, as without a floating-point
// unit), none is set afterwards either: the copy would never have been made.
class HoldFloatTraps
{
public:
    HoldFloatTraps() : held_(std::feholdexcept(&saved_) == 0) {}
    ~HoldFloatTraps()
    {
        if (held_)
            std::fesetenv(&saved_);
    }
    HoldFloatTraps(const HoldFloatTraps&) = delete;
    HoldFloatTraps& operator=(const HoldFloatTraps&) = delete;

private:
    std::fenv_t saved_;
    bool held_;
};

int collect(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// The heap starts with the smallest cap, which most scripts never reach; the process's
// limits are read when the heap first would grow past it, not on every start. The heap's
// blocks are by then in what the process maps and uses, and are not counted twice. When
// they cannot be read then (no descriptor or no memory free, as after a script has used
// them up), the smallest cap holds, and the next growth past it reads them again.
std::size_t BudgetFromProcessLimits(std::size_t held) noexcept
{
    try {
        const std::optional<MemoryLimits> limits = ReadMemoryLimits();
        if (!limits)
            return 0;
        const std::uint64_t cap = ScriptHeapBudget(*limits, held);
        return static_cast<std::size_t>(std::min<std::uint64_t>(cap, SIZE_MAX));
    } catch (...) {
        return 0;
    }
}

} // namespace

lua_State* CreateLuaState()
{
    lua_State* L = luaL_newstate();
    if (L == nullptr)
        return nullptr;
    if (!InstallLuaHeapCounter(L, smallestHeapCap, BudgetFromProcessLimits)) {
        lua_close(L);
        return nullptr;
    }
    for (lua_CFunction open : openers) {
        lua_pushcfunction(L, open);
        lua_pushstring(L, openerArg);
        lua_call(L, 1, 0);
    }
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, openerArg);
    InstallLuaChecks(L);
    return L;
}

bool ExecuteLuaString(lua_State* L, const std::string& text)
{
    return ExecuteLuaBuffer(L, text.c_str(), text.size());
}

bool ExecuteLuaBuffer(lua_State* L, const char* buf, std::size_t len)
{
    HoldFloatTraps hold;
    BeginLuaHeapRun(L);
    int top = lua_gettop(L);
    int status = IsBinary(buf, len) ? LUA_ERRSYNTAX : luaL_loadbuffer(L, buf, len, nullptr);
    if (status == 0)
        status = lua_pcall(L, 0, LUA_MULTRET, 0);
    lua_pop(L, lua_gettop(L) - top);
    // A failed run may leave much garbage, and one that met the heap's cap, even if the
    // script caught the error, leaves the heap full: it is collected now, not at some later
    // step, within the least room above what the heap holds. The collection runs __gc
    // metamethods, hence the protected call; its error is dropped.
    // This is the one collection the engine starts; otherwise Lua's own steps and the
    // script's collectgarbage decide when garbage goes. Lua 5.1 collects nothing when an
    // allocation fails, and sets the threshold of its next cycle at twice what the last
    // one left (the default pause), which can be beyond the cap: without this, a heap
    // left full of garbage would refuse the next run's first allocations.
    const bool refused = LuaHeapRefused(L);
    if (status != 0 || refused) {
        BeginLuaHeapRun(L);
        if (lua_cpcall(L, collect, nullptr) != 0)
            lua_pop(L, 1);
    }
    return status == 0;
}

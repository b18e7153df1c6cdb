// The C stack the Lua library takes in this process, for the pattern guard (lua_checks.h): per
// level of its pattern matcher and per C call a script nests. Both depend on the CPU, the
// compiler and the library's build (every frame carries a 160-byte register save area on one
// CPU, none on another), so they are measured where the program runs, once, on a thread of the
// measure's own whose stack is memory it owns.
#include "script_engine/lua_check_table.h"
#include "script_engine/lua_checks.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The measuring thread's stack: ample for the probes below, a few hundred levels of the
// matcher and ten nested calls, on any build; an inaccessible page lies under it.
constexpr std::size_t measureStackSize = std::size_t{1} << 20;

// What the stack is painted with, so that the lowest word written shows how deep a probe went.
constexpr auto paint = static_cast<std::uintptr_t>(0xa5a5a5a5a5a5a5a5u);

// Bytes under the painter's frame address that it leaves as they are: what it saves and spills.
constexpr std::uintptr_t painterFrame = 1024;

// How much of the stack under the painter is painted: four times what the deepest probe takes
// on any CPU measured. A probe that goes deeper fails the measure; the stack is still larger.
constexpr std::uintptr_t paintedBytes = std::uintptr_t{256} << 10;

struct Stack
{
    std::uintptr_t* lowest;
    std::uintptr_t* top;               // just past the highest word
    std::uintptr_t* painted = nullptr; // the lowest word painted
};

// Paints the stack under the painter's frame, a part that no live frame holds. Unchecked by
// the address sanitizer, whose shadow may still poison what frames that came and went left.
[[gnu::noinline, gnu::no_sanitize_address]] void PaintFreeStack(Stack& stack)
{
    const std::uintptr_t frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::uintptr_t end = (frame - painterFrame) & ~(sizeof(std::uintptr_t) - 1);
    const std::uintptr_t lowest = reinterpret_cast<std::uintptr_t>(stack.lowest);
    stack.painted = reinterpret_cast<std::uintptr_t*>(end - std::min(end - lowest, paintedBytes));
    for (auto* word = reinterpret_cast<volatile std::uintptr_t*>(stack.painted);
         word < reinterpret_cast<volatile std::uintptr_t*>(end); ++word)
        *word = paint;
}

// How many bytes under the top of the stack the deepest call since the painting went; 0 where
// it went below what was painted.
[[gnu::noinline, gnu::no_sanitize_address]] std::size_t Depth(const Stack& stack)
{
    const volatile std::uintptr_t* word = stack.painted;
    if (*word != paint)
        return 0;
    while (word < stack.top && *word == paint)
        ++word;
    auto byte = reinterpret_cast<std::uintptr_t>(word);
    if (word < stack.top)
        while (*reinterpret_cast<const volatile unsigned char*>(byte) ==
               static_cast<unsigned char>(paint))
            ++byte;
    return reinterpret_cast<std::uintptr_t>(stack.top) - byte;
}

// A kind of level of the matcher: `item` repeated against `unit` as many times, then `close`
// as many times. The two counts give the two patterns whose difference is measured.
struct LevelKind
{
    const char* item;
    const char* unit;
    const char* close;
    int fewer;
    int more;
};

// Every way the matcher recurses, over each kind of single item: an optional item, the greedy
// and lazy repetitions, one or more, and a capture's two brackets (at most LUA_MAXCAPTURES).
const LevelKind levelKinds[] = {
    {"a?", "a", "", 50, 250},     {"%a?", "a", "", 50, 250},
    {"[a]?", "a", "", 50, 250},   {"a*", "a", "", 50, 250},
    {"[^b]*", "a", "", 50, 250},  {"a-", "a", "", 50, 250},
    {".-", "a", "", 50, 250},     {"a+b", "ab", "", 50, 250},
    {"[a]+b", "ab", "", 50, 250}, {"(", "", ")", 16, LUA_MAXCAPTURES},
};

// Levels that lead every pattern measured ("a?" against "a"), so that each goes deeper than
// what string.find does around the matcher (pushing the captures it found, allocating).
constexpr int leadLevels = 64;

// Pushes `part` repeated `times` times, with the string library's own string.rep.
void PushRepeated(lua_State* L, const char* part, int times)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "string");
    lua_getfield(L, -1, "rep");
    lua_remove(L, -2);
    lua_pushstring(L, part);
    lua_pushinteger(L, times);
    lua_call(L, 2, 1);
}

struct Use
{
    std::size_t bytes;
    int levels; // as the guard counts them (PatternDepth)
};

// The stack that string.find, the library's own, takes matching `kind` `times` times over; an
// error where it finds no match. Both patterns of a kind are matched from this same frame.
[[gnu::noinline]] Use FindUse(lua_State* L, Stack& stack, const LevelKind& kind, int times)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "string");
    lua_getfield(L, -1, "find");
    PushRepeated(L, "a", leadLevels);
    PushRepeated(L, kind.unit, times);
    lua_concat(L, 2);
    PushRepeated(L, "a?", leadLevels);
    PushRepeated(L, kind.item, times);
    PushRepeated(L, kind.close, times);
    lua_concat(L, 3);
    std::size_t length = 0;
    const char* pattern = lua_tolstring(L, -1, &length);
    const int levels = PatternDepth(pattern, length, lua_objlen(L, -2));
    PaintFreeStack(stack);
    lua_call(L, 2, 1);
    const std::size_t bytes = Depth(stack);
    if (lua_isnil(L, -1) || bytes == 0)
        luaL_error(L, "no match, or deeper than painted");
    lua_pop(L, 2);
    return {bytes, levels};
}

struct Probe
{
    Stack stack;
    LibraryStack measured;
};

// In a state with the string library alone, as Lua has it: the most bytes a level takes.
int MeasureLevels(lua_State* L)
{
    Probe& probe = *static_cast<Probe*>(lua_touserdata(L, 1));
    lua_pushcfunction(L, luaopen_string);
    lua_call(L, 0, 0);
    std::size_t most = 0;
    for (const LevelKind& kind : levelKinds) {
        const Use fewer = FindUse(L, probe.stack, kind, kind.fewer);
        const Use more = FindUse(L, probe.stack, kind, kind.more);
        if (more.bytes <= fewer.bytes || more.levels <= fewer.levels)
            luaL_error(L, "no growth");
        const std::size_t levels = static_cast<std::size_t>(more.levels - fewer.levels);
        most = std::max(most, (more.bytes - fewer.bytes + levels - 1) / levels);
    }
    probe.measured.bytesPerLevel = most;
    return 0;
}

// How many bytes under the top of the measuring thread's stack (upvalue 1) it is called.
int Here(lua_State* L)
{
    const auto* top = static_cast<const char*>(lua_touserdata(L, lua_upvalueindex(1)));
    const auto* frame = static_cast<const char*>(__builtin_frame_address(0));
    lua_pushnumber(L, static_cast<lua_Number>(top - frame));
    return 1;
}

// Each way a script nests C calls, as a function (k, f) that calls f(k) one C call deeper:
// callbacks, metamethods, protected calls, coroutines, loaders, error handlers, finalisers. Run
// with `here` (Here) as the chunk's argument, it gives the most bytes one takes.
const char* const nestedCalls = R"(local here = ...
local kinds = {
    function(k, f) local r string.gsub('x', 'x', function() r = f(k) end) return r end,
    function(k, f) local r string.gsub('x', 'x', setmetatable({}, {__index = function()
        r = f(k) end})) return r end,
    function(k, f) local r for _ in string.gmatch('x', 'x') do r = f(k) end return r end,
    function(k, f) return setmetatable({}, {__index = function() return f(k) end}).x end,
    function(k, f) return setmetatable({}, {__add = function() return f(k) end}) + 1 end,
    function(k, f) return setmetatable({}, {__concat = function() return f(k) end}) .. 'a' end,
    function(k, f) local r local m = {__lt = function() r = f(k) return true end}
        local _ = setmetatable({}, m) < setmetatable({}, m) return r end,
    function(k, f) return setmetatable({}, {__call = function() return f(k) end})() end,
    function(k, f) local r tostring(setmetatable({}, {__tostring = function() r = f(k)
        return '' end})) return r end,
    function(k, f) return select(2, pcall(f, k)) end,
    function(k, f) return select(2, xpcall(function() return f(k) end, error)) end,
    function(k, f) local r xpcall(error, function() r = f(k) end) return r end,
    function(k, f) return select(2, coroutine.resume(coroutine.create(f), k)) end,
    function(k, f) return coroutine.wrap(f)(k) end,
    function(k, f) local r table.sort({1, 2}, function(a, b) r = r or f(k) return a < b end)
        return r end,
    function(k, f) local r table.foreach({1}, function() r = f(k) end) return r end,
    function(k, f) local r, done load(function() if not done then done = true r = f(k) end
        end) return r end,
    function(k, f) local r, name = nil, 'nested' .. k package.preload[name] = function()
        r = f(k) return true end require(name) package.loaded[name] = nil return r end,
    function(k, f) local r local p = newproxy(true) getmetatable(p).__gc = function() r = f(k)
        end p = nil collectgarbage() return r end,
}
local most = 0
for _, kind in ipairs(kinds) do
    local function f(k) if k == 0 then return here() end return kind(k - 1, f) end
    most = math.max(most, (f(10) - f(2)) / 8)
end
return most)";

// In a state of the eight libraries with the engine's checks in place, whose frames are part
// of a nested call in the engine's states: the most bytes a nested call takes. The checks'
// patterns here are all short, so nothing in the measure asks for the measure.
int MeasureNestedCalls(lua_State* L)
{
    Probe& probe = *static_cast<Probe*>(lua_touserdata(L, 1));
    luaL_openlibs(L);
    InstallLuaChecks(L);
    if (luaL_loadstring(L, nestedCalls) != 0)
        lua_error(L);
    lua_pushlightuserdata(L, probe.stack.top);
    lua_pushcclosure(L, Here, 1);
    lua_call(L, 1, 1);
    const lua_Number most = lua_tonumber(L, -1);
    if (!(most > 0 && most < lua_Number{1 << 20}))
        luaL_error(L, "no growth");
    probe.measured.bytesPerNestedCall = static_cast<std::size_t>(std::ceil(most));
    return 0;
}

// Runs `measure` in a new state; false when it could not.
bool InNewState(lua_CFunction measure, Probe& probe)
{
    lua_State* L = luaL_newstate();
    if (L == nullptr)
        return false;
    const bool done = lua_cpcall(L, measure, &probe) == 0;
    lua_close(L);
    return done;
}

void* Measure(void* data)
{
    sigset_t all; // a signal handled on this stack would count as the library's
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    Probe& probe = *static_cast<Probe*>(data);
    if (!InNewState(MeasureLevels, probe) || !InNewState(MeasureNestedCalls, probe))
        probe.measured = {};
    return nullptr;
}

// An eighth more than the most measured, for a level or a call whose frames differ from
// every kind measured.
std::size_t WithMargin(std::size_t bytes)
{
    return bytes + bytes / 8;
}

// Both zero when no thread could be started or no memory had.
LibraryStack MeasureLibraryStack()
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t mapped = measureStackSize + page;
    void* const memory = mmap(nullptr, mapped, PROT_NONE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return {};
    auto* const lowest = static_cast<unsigned char*>(memory) + page;
    Probe probe = {{reinterpret_cast<std::uintptr_t*>(lowest),
                    reinterpret_cast<std::uintptr_t*>(lowest + measureStackSize)},
                   {}};
    pthread_attr_t attributes;
    pthread_t thread;
    bool ran = false;
    if (mprotect(lowest, measureStackSize, PROT_READ | PROT_WRITE) == 0 &&
        pthread_attr_init(&attributes) == 0) {
        ran = pthread_attr_setstack(&attributes, lowest, measureStackSize) == 0 &&
              pthread_create(&thread, &attributes, Measure, &probe) == 0 &&
              pthread_join(thread, nullptr) == 0;
        pthread_attr_destroy(&attributes);
    }
    munmap(memory, mapped);
    if (!ran || probe.measured.bytesPerLevel == 0)
        return {};
    return {WithMargin(probe.measured.bytesPerLevel),
            WithMargin(probe.measured.bytesPerNestedCall)};
}

} // namespace

const LibraryStack& MeasuredLibraryStack()
{
    static const LibraryStack measured = MeasureLibraryStack();
    return measured;
}

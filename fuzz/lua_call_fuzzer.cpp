// Library functions called with adversarial arguments, in a fresh state of the engine's for
// each input. An input is a few calls: which function (every function the eight libraries
// hold, the files' methods and the close functions of the io environments' copies included),
// and each argument: a value from a pool of awkward ones (NaN, infinities, the ends of the int
// range, closed files, dead coroutines, tables whose metamethods fail, the library's own
// functions, and the results of earlier calls), a number or string from the input, or a long
// string repeated from a piece of the input (deep patterns). Left out: what reaches outside
// the process (files by name, commands, exit, the terminal), loading code Lua does not
// verify, and the debug functions that hand out the library's own functions or tables
// (debug.getregistry, getupvalue, setupvalue); loops in C that no hook can stop are bounded.
#include "script_engine/lua_engine.h"
#include "script_engine/lua_heap.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t memoryCap = std::size_t{8} << 20;
long callsMade = 0; // reported when the fuzzer ends

// Returns the functions to call and the pool of arguments, each a list.
const char* const prepare = R"(
    local cap = ...
    local skip = {
        ['os.exit'] = 1, ['os.execute'] = 1, ['os.remove'] = 1, ['os.rename'] = 1,
        ['os.tmpname'] = 1, ['os.setlocale'] = 1, ['io.open'] = 1, ['io.popen'] = 1,
        ['io.lines'] = 1, ['io.input'] = 1, ['io.output'] = 1, ['debug.debug'] = 1,
        ['debug.getregistry'] = 1, ['debug.getupvalue'] = 1, ['debug.setupvalue'] = 1,
        ['load'] = 1, ['loadstring'] = 1, ['loadfile'] = 1, ['dofile'] = 1, ['require'] = 1,
        ['module'] = 1, ['package.loadlib'] = 1, ['package.seeall'] = 1,
    }
    local rep, len, insert, traceback = string.rep, string.len, table.insert, debug.traceback
    local bounded = {
        -- these loop in C, where no hook can stop them
        ['string.rep'] = function(s, n, ...)
            if len(s) == 0 then return rep(s, 0) end
            if len(s) * (tonumber(n) or 0) > cap then error('not enough memory') end
            return rep(s, n, ...)
        end,
        -- from a level below zero, a traceback prints one line for each level up to zero
        ['debug.traceback'] = function(...)
            local at = type((...)) == 'thread' and 3 or 2
            if (tonumber((select(at, ...))) or 0) < -1e4 then error('level out of bounds') end
            return traceback(...)
        end,
        ['table.insert'] = function(t, pos, ...)
            if type(t) == 'table' and type(pos) == 'number' and (pos < -1e6 or pos > #t + 1e6) then
                error('position out of bounds')
            end
            return insert(t, pos, ...)
        end,
    }
    -- In the libraries' own tables, where every other way to them leads (a method call, a
    -- rawget on a table from the pool), not only in the list of functions to call.
    for name, f in pairs(bounded) do
        local lib, k = name:match('^(%a+)%.(.+)$')
        _G[lib][k] = f
    end
    local names = {}
    for _, lib in ipairs({'_G', 'string', 'table', 'math', 'os', 'io', 'coroutine', 'debug', 'package'}) do
        for k, v in pairs(lib == '_G' and _G or _G[lib]) do
            local name = lib == '_G' and k or lib .. '.' .. k
            if type(v) == 'function' and not skip[name] then names[#names + 1] = name end
        end
    end
    for k in pairs(getmetatable(io.stdout).__index) do names[#names + 1] = 'file:' .. k end
    names[#names + 1] = 'fclose'
    names[#names + 1] = 'pclose'
    names[#names + 1] = 'noclose'
    table.sort(names)
    local special = {
        fclose = debug.getfenv(io.write).__close, pclose = debug.getfenv(io.popen).__close,
        noclose = debug.getfenv(io.stdout).__close,
    }
    local fns = {}
    for i, name in ipairs(names) do
        local lib, k = name:match('^(%a+)[.:](.+)$')
        fns[i] = special[name]
            or (lib == 'file' and getmetatable(io.stdout).__index[k])
            or (lib and _G[lib][k]) or _G[name]
    end
    local closed = io.tmpfile() closed:close()
    local dead = coroutine.create(function() end) coroutine.resume(dead)
    local suspended = coroutine.create(function(...) coroutine.yield(...) end)
    coroutine.resume(suspended, 1)
    local failing = setmetatable({}, {
        __index = function() error('index') end, __newindex = function() error('newindex') end,
        __tostring = function() return {} end, __lt = function() error('lt') end,
        __concat = function() error('concat') end, __call = function() error('call') end,
    })
    local proxy = newproxy(true)
    getmetatable(proxy).__index = failing
    local vals = {
        true, false, 0, 1, -1, 2, 0.5, -0.5, 3, 10, 2^31 - 1, -2^31, 2^31, 2^32, 2^53, 2^63,
        -2^63, 1e308, -1e308, 1/0, -1/0, 0/0, 1e-310, '', 'a', 'abc', ' 12 ', '0x10', '1e5',
        '%', '%a', '%b()', '%f[%w]', '(', ')', '()', '[', '[^', ']', '%1', '(a)%1', 'a?', '.-',
        '^', '$', '*t', '!*t', '*l', '*n', '*a', 'n', 'f', 'l', 'u', 'S', 'L', 'flnSu', '>',
        '>S', '%d', '%5.2f', '%q', '%c', '%s', '%x', '%99d', '%-99.99f', '%i', '%%', '%Ex',
        'r', 'w', 'a+', 'rb', 'count', 'collect', 'step', 'stop', 'restart', 'setpause',
        'setstepmul', 'set', 'cur', 'end', 'no', 'full', 'line', 'crl', '\0', 'a\0b',
        {}, {1, 2, 3}, {'b', 'a', 'c'}, {n = 2, 'x'}, {{}, {}}, failing, proxy, newproxy(),
        io.stdout, io.stderr, io.tmpfile(), closed, dead, suspended,
        coroutine.create(function(...) return ... end),
        function(...) return ... end, function() error('x') end, function() error() end,
        function(a, b) return true end, function(...) return coroutine.yield(...) end,
        string.gmatch('a b', '%a'), getmetatable(io.stdout), getmetatable(''), _G, string,
        debug.getfenv(io.write), debug.getfenv(io.stdout),
    }
    for _, f in ipairs(fns) do vals[#vals + 1] = f end
    return fns, vals
)";

void PushArgument(lua_State* L, FuzzedDataProvider& in, int vals)
{
    switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
        lua_pushnil(L);
        break;
    case 1:
        lua_pushnumber(L, in.ConsumeIntegral<int>());
        break;
    case 2:
        lua_pushnumber(L, in.ConsumeFloatingPoint<double>());
        break;
    case 3: {
        const std::string s = in.ConsumeRandomLengthString(64);
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case 4: { // a piece repeated: deep patterns and long subjects
        const std::string piece = in.ConsumeRandomLengthString(6);
        const int count = in.PickValueInArray({10, 100, 1000, 5000, 30000, 70000, 200000});
        std::string s;
        for (int i = 0; i < count && s.size() < 200'000; ++i)
            s += piece;
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    default:
        lua_rawgeti(L, vals, in.ConsumeIntegralInRange<int>(1, lua_objlen(L, vals)));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Reads of the standard input (io.read, io.stdin) end at once rather than wait.
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    std::atexit([] { std::fprintf(stderr, "library calls made: %ld\n", callsMade); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lua_State* L = CreateLuaState();
    if (L == nullptr)
        return 0;
    FixLuaHeapCap(L, memoryCap);
    if (luaL_loadstring(L, prepare) != 0)
        __builtin_trap();
    lua_pushnumber(L, static_cast<lua_Number>(memoryCap));
    if (lua_pcall(L, 1, 2, 0) != 0)
        __builtin_trap();
    const int fns = 1, vals = 2;

    FuzzedDataProvider in(data, size);
    for (int calls = 0; calls < 4 && in.remaining_bytes() > 0; ++calls) {
        lua_rawgeti(L, fns, in.ConsumeIntegralInRange<int>(1, lua_objlen(L, fns)));
        const int count = in.ConsumeIntegralInRange(0, 5);
        for (int i = 0; i < count; ++i)
            PushArgument(L, in, vals);
        ++callsMade;
        lua_pcall(L, count, 2, 0);
        for (int i = -2; i <= -1; ++i) { // results, or the error, join the pool
            lua_pushvalue(L, i);
            lua_rawseti(L, vals, lua_objlen(L, vals) + 1);
        }
        lua_settop(L, vals);
    }
    lua_close(L);
    return 0;
}

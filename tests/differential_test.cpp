// Each checked function against the library's own, call by call: a generator of calls (none
// and nil, wrong types, the ends of the int range, NaN and infinities, empty and long
// strings, patterns well within and far past the depth limit, every option letter) run
// through a prepared state and a plain one. The results and error messages must be the same,
// but for the refusals listed below with their reasons. The plain state runs in a child
// process, where a call that crashes the library ends the child alone: there the prepared
// state must have raised an error and run on.
#include "script_engine/lua_check_table.h"
#include "script_engine/lua_engine.h"
#include "tests/lua_state.h"
#include "tests/stdout_capture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// The arguments, as Lua expressions.
const std::vector<std::string> pool = {
    "nil",
    "true",
    "0",
    "1",
    "-1",
    "2^31 - 1",
    "-2^31",
    "2^53",
    "1/0",
    "0/0",
    "''",
    "'a'",
    "'hello world'",
    "'%a+'",
    "'(o)(r)'",
    "'[a'",
    "'%'",
    "'%b()'",
    "'%f[%w]%w+'",
    "'(a)%1'",
    "string.rep('a', 2e5)",
    "string.rep('a?', 40000)",
    "string.rep('a?', 1e6)",
    "'flnSu'",
    "'>S'",
    "'S>'",
    "{}",
    "{1, 2, 3}",
    "print",
    "io.stdout",
    "io.tmpfile()",
    "(function() local f = io.tmpfile() f:close() return f end)()",
    "(function() local co = coroutine.create(function(x) local y = x coroutine.yield() end) "
    "coroutine.resume(co, 1) return co end)()",
    "newproxy()",
    "getmetatable(io.stdout)",
};

// Patterns past the depth limit on the long subject: refused, where the library may not crash
// on a subject that does not let it go as deep.
const std::set<std::string> pastTheLimit = {"string.rep('a?', 1e6)"};

// A few arguments to try third, after pairs of strings and numbers.
const std::vector<std::string> thirdPool = {"nil",  "1",    "-2^31",     "2^31 - 1", "0/0",
                                            "true", "'%0'", "{x = 'y'}", "print"};

// Returns the driver: called with the expression of a function and the arguments, it calls
// the function in a protected call and gives back what it returned, as text.
const char* const prelude = R"(
    local function show(...)
        local out = {}
        for i = 1, select('#', ...) do
            local v = select(i, ...)
            local t = type(v)
            if t == 'userdata' then out[i] = io.type(v) or t
            elseif t == 'table' or t == 'function' or t == 'thread' then out[i] = t
            else out[i] = tostring(v) end
        end
        return (table.concat(out, '\t'):gsub('\n', '\\n'))
    end
    local iterated = {[string.gmatch] = true}
    return function(f, ...)
        f = assert(loadstring('return ' .. f))()
        local results = {pcall(f, ...)}
        if results[1] and iterated[f] and type(results[2]) == 'function' then
            results = {pcall(results[2])}
        end
        return show(unpack(results, 1, table.maxn(results)))
    end
)";

// A function and its arguments, as indices into LuaChecks() and the pool, from 1.
struct Call
{
    int function;
    std::vector<int> args;
};

bool IsStringOrNumber(const std::string& value)
{
    return value.find_first_of("'0123456789") == 0 || value.find("-2") == 0;
}

std::vector<Call> Calls()
{
    std::vector<Call> calls;
    const int values = static_cast<int>(pool.size());
    const int thirds = static_cast<int>(thirdPool.size());
    for (int f = 1; f <= static_cast<int>(LuaChecks().size()); ++f) {
        const std::string name = LuaChecks()[f - 1].path;
        const bool takesOne = name.find("getfenv") != name.npos;
        const bool takesThree = !takesOne && name.find("fenv") == name.npos &&
                                name.find("metatable") == name.npos &&
                                name.find("gmatch") == name.npos;
        calls.push_back({f, {}});
        for (int a = 1; a <= values; ++a) {
            calls.push_back({f, {a}});
            for (int b = 1; !takesOne && b <= values; ++b) {
                calls.push_back({f, {a, b}});
                const bool third = takesThree &&
                                   (pool[a - 1].find('\'') == 0 || pool[a - 1] == "1") &&
                                   pool[a - 1].size() < 16 && IsStringOrNumber(pool[b - 1]) &&
                                   pool[b - 1].size() < 16;
                for (int c = 1; third && c <= thirds; ++c)
                    calls.push_back({f, {a, b, values + c}});
            }
        }
    }
    return calls;
}

// Whether a call may leave its state other than it found it: an environment, a metatable or
// a local of a running function set, a file closed, a copy of an io environment kept. Such a
// call gets a state of its own; the others (unpack, the string functions, debug.getinfo)
// share one, where a call sees nothing of those before it.
bool ChangesTheState(const Call& call)
{
    const std::string name = LuaChecks()[call.function - 1].path;
    for (const char* changer : {"setfenv", "setmetatable", "setlocal", "getfenv"})
        if (name.find(changer) != name.npos)
            return true;
    return false;
}

lua_State* NewPlainState()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    return L;
}

const std::string& Expression(int arg)
{
    const std::size_t i = static_cast<std::size_t>(arg - 1);
    return i < pool.size() ? pool[i] : thirdPool[i - pool.size()];
}

// The arguments whose values are strings, as a plain state makes them: made once, since the
// longest takes Lua some 30 ms to build, and handed to every call as they are.
const std::map<std::string, std::string>& StringValues()
{
    static const std::map<std::string, std::string> values = [] {
        std::map<std::string, std::string> strings;
        StatePtr L(NewPlainState());
        for (int a = 1; a <= static_cast<int>(pool.size() + thirdPool.size()); ++a) {
            std::size_t size = 0;
            if (luaL_dostring(L.get(), ("return " + Expression(a)).c_str()) == 0 &&
                lua_type(L.get(), -1) == LUA_TSTRING) {
                const char* text = lua_tolstring(L.get(), -1, &size);
                strings.emplace(Expression(a), std::string(text, size));
            }
            lua_settop(L.get(), 0);
        }
        return strings;
    }();
    return values;
}

// Pushes the argument's value, or the error that evaluating it raised (false).
bool PushArgument(lua_State* L, int arg)
{
    const auto string = StringValues().find(Expression(arg));
    if (string != StringValues().end()) {
        lua_pushlstring(L, string->second.data(), string->second.size());
        return true;
    }
    const std::string chunk = "return " + Expression(arg);
    return luaL_loadstring(L, chunk.c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0;
}

// Runs the prelude, and leaves the driver on top of the stack.
bool PushDriver(lua_State* L)
{
    return luaL_loadstring(L, prelude) == 0 && lua_pcall(L, 0, 1, 0) == 0;
}

// Runs the call with the driver at `driver`, and leaves the stack as it was.
std::string CallIn(lua_State* L, int driver, const Call& call)
{
    const int top = lua_gettop(L);
    lua_pushvalue(L, driver);
    lua_pushstring(L, LuaChecks()[call.function - 1].path);
    std::string result;
    for (int a : call.args)
        if (result.empty() && !PushArgument(L, a))
            result = std::string("argument: ") + lua_tostring(L, -1);
    if (result.empty())
        result = lua_pcall(L, 1 + static_cast<int>(call.args.size()), 1, 0) == 0
                     ? lua_tostring(L, -1)
                     : std::string("driver: ") + lua_tostring(L, -1);
    lua_settop(L, top);
    return result;
}

// What is done in the state of a call after it, given what it gave: gives what to report.
using AfterCall = std::string (*)(lua_State* L, const std::string& result);

// Runs calls in states that `newState` makes, the driver at index 1 of each: a call that may
// change its state in a new one, closed after it, the others in one they share. After each
// call the garbage is collected, as closing the state would: the files opened for its
// arguments are closed, and what a collection runs, runs as part of the call.
class Caller
{
public:
    explicit Caller(lua_State* (*newState)(), AfterCall after = nullptr)
        : newState_(newState), after_(after)
    {}

    std::string Run(const Call& call)
    {
        StatePtr own;
        StatePtr& L = ChangesTheState(call) ? own : shared_;
        if (L == nullptr) {
            L.reset(newState_());
            if (!PushDriver(L.get())) {
                const std::string error = std::string("prelude: ") + lua_tostring(L.get(), -1);
                L.reset();
                return error;
            }
        }
        const std::string result = CallIn(L.get(), 1, call);
        lua_gc(L.get(), LUA_GCCOLLECT, 0);
        return after_ != nullptr ? after_(L.get(), result) : result;
    }

private:
    lua_State* (*newState_)();
    AfterCall after_;
    StatePtr shared_;
};

// A prepared state must run on after each call.
std::string RunsOn(lua_State* L, const std::string& result)
{
    if (!ExecuteLuaString(L, "local s = string.rep('x', 100) assert(#s == 100)"))
        return result + " (the state does not run on)";
    return result;
}

// How a call reads in a failure message.
std::string Describe(const Call& call)
{
    std::string text = std::string(LuaChecks()[call.function - 1].path) + "(";
    for (std::size_t i = 0; i < call.args.size(); ++i)
        text += (i > 0 ? ", " : "") + Expression(call.args[i]);
    return text + ")";
}

const std::string crashed = "(crashed)";

// The calls through a plain state in a child process, from `first` on, each result a line
// of the pipe as it comes; a call that ends the child is the one after the last line.
std::vector<std::string> StockResults(const std::vector<Call>& calls)
{
    std::vector<std::string> results;
    while (results.size() < calls.size()) {
        int pipeEnds[2];
        EXPECT_EQ(pipe(pipeEnds), 0);
        const std::size_t first = results.size();
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeEnds[0]);
            const rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            // A crash ends the child at once, without the sanitizer's report on it, which
            // takes it a quarter of a second.
            for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
                signal(crash, SIG_DFL);
            if (freopen("/dev/null", "w", stdout) == nullptr) // print is an argument
                _exit(2);
            Caller stock(NewPlainState);
            for (std::size_t i = first; i < calls.size(); ++i) {
                const std::string line = stock.Run(calls[i]) + "\n";
                if (write(pipeEnds[1], line.data(), line.size()) != ssize_t(line.size()))
                    _exit(2);
            }
            _exit(0);
        }
        close(pipeEnds[1]);
        std::string text;
        char chunk[65536];
        for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(n));
        close(pipeEnds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != text.npos; at = end + 1)
            results.push_back(text.substr(at, end - at));
        if (results.size() < calls.size() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            results.push_back(crashed);
    }
    return results;
}

// What the checks refuse where the library would not crash, and why.
const std::map<std::string, const char*> refusals = {
    {"false\tbad argument #1 to '?' (level of a C function)",
     "the slots of a C function hold what it put there and trusts"},
    {"false\tbad argument #2 to '?' (level of a C function)",
     "the same, for a level of a coroutine"},
    {"false\tbad argument #2 to '?' (invalid option)",
     "with a level, '>' makes the library take whatever is on top for the function"},
    {"false\t'setfenv' cannot change the environment of the io library",
     "the io library reads its environment unchecked"},
    {"false\tbad argument #2 to '?' (the files' metatable is for files only)",
     "file methods take any userdata with the files' metatable for a FILE"},
    {"true\tnil\tcannot close standard file",
     "a copied close function would close C's standard stream, and later output is lost"},
};

TEST(Differential, CheckedFunctionsGiveWhatTheLibraryGives)
{
    const std::vector<Call> calls = Calls();
    StringValues(); // made before the children are started
    const std::vector<std::string> stock = StockResults(calls);

    std::string faults;
    int crashes = 0, refused = 0;
    std::optional<StdoutCapture> out(std::in_place); // print is an argument
    Caller prepared(CreateLuaState, RunsOn);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::string ours = prepared.Run(calls[i]);
        const std::string what = Describe(calls[i]) + ": " + ours;
        if (stock[i] == crashed) {
            ++crashes;
            if (ours.rfind("false\t", 0) != 0)
                faults += what + ", where the library crashes\n";
        } else if (ours != stock[i]) {
            ++refused;
            const bool deep =
                calls[i].args.size() > 1 && pastTheLimit.count(pool[calls[i].args[1] - 1]) != 0;
            if (!refusals.count(ours) && !(deep && ours == "false\tpattern too complex"))
                faults += what + ", the library gives: " + stock[i] + "\n";
        }
    }
    out.reset();
    EXPECT_EQ(faults.substr(0, 20000), "");
    RecordProperty("calls", static_cast<int>(calls.size()));
    RecordProperty("crashes", crashes);
    RecordProperty("refused", refused);
    std::printf("%zu calls, %d crash the library, %d refused\n", calls.size(), crashes, refused);
}

} // namespace

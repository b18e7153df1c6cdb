// The checks in front of library functions: the pattern depth they count, and ordinary
// calls that give what the library's own functions give, and where the table of checks
// finds the library's functions. (The calls that would crash are rows of script_cases.h,
// run through the engine and the window.)
#include "script_engine/lua_check_table.h"
#include "script_engine/lua_checks.h"
#include "script_engine/lua_engine.h"
#include "tests/lua_state.h"
#include "tests/stdout_capture.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace {

struct DepthCase
{
    const char* name;
    std::string pattern;
    int depth;
    std::size_t subject = SIZE_MAX; // the length of the string matched
};

class Depth : public testing::TestWithParam<DepthCase>
{
};

TEST_P(Depth, CountsQuantifiedItemsAndCaptureBrackets)
{
    const std::string& p = GetParam().pattern;
    EXPECT_EQ(PatternDepth(p.data(), p.size(), GetParam().subject), GetParam().depth);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Depth,
    testing::Values(DepthCase{"Plain", "abc", 0}, DepthCase{"Quantifiers", "a?b*c+d-", 4},
                    DepthCase{"Captures", "(a)(b())", 6}, DepthCase{"EscapedClass", "%a+%%%(", 1},
                    DepthCase{"SetWithBracketAndQuantifier", "[]a%]]*x", 1},
                    DepthCase{"NegatedSet", "[^?*]+", 1}, DepthCase{"Balance", "%b()?", 0},
                    DepthCase{"Frontier", "%f[%w]a*", 1}, DepthCase{"BackReference", "(a)%1+", 2},
                    DepthCase{"MalformedEnds", "[a", 0}, DepthCase{"TrailingEscape", "a%", 0},
                    DepthCase{"ManyOptional",
                              [] {
                                  std::string p;
                                  for (int i = 0; i < 5000; ++i)
                                      p += "a?";
                                  return p;
                              }(),
                              5000},
                    DepthCase{"OptionalItemsBeyondTheSubject", "a?b?c?d?e?f*", 4, 3}),
    [](const testing::TestParamInfo<DepthCase>& info) { return info.param.name; });

// Whether the matcher can raise an error on its way through a pattern, and a subject on
// which the library's own matcher does raise it (or none for a pattern that cannot).
struct RaiseCase
{
    const char* name;
    std::string pattern;
    bool raises;
    const char* subject = "aa";
};

class MayRaise : public testing::TestWithParam<RaiseCase>
{
};

TEST_P(MayRaise, AnswersAsTheLibrarysMatcherReadsThePattern)
{
    const std::string& p = GetParam().pattern;
    EXPECT_EQ(PatternMayRaise(p.data(), p.size()), GetParam().raises);
    StatePtr L(luaL_newstate());
    luaL_openlibs(L.get());
    lua_getglobal(L.get(), "string");
    lua_getfield(L.get(), -1, "find");
    lua_pushstring(L.get(), GetParam().subject);
    lua_pushlstring(L.get(), p.data(), p.size());
    EXPECT_EQ(lua_pcall(L.get(), 2, 1, 0) != 0, GetParam().raises) << lua_tostring(L.get(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, MayRaise,
    testing::Values(
        RaiseCase{"WellFormed", "(a+)(b?)()%2%1%3[]x]*[^%]]?%f[%a]c-%b()$", false},
        RaiseCase{"EndsWithEscape", "a*%", true}, RaiseCase{"SetWithoutEnd", "a*[x%]", true},
        RaiseCase{"NegatedSetOfABracketWithoutEnd", "a*[^]", true},
        RaiseCase{"BalanceTooShort", "a*%b(", true}, RaiseCase{"FrontierWithoutSet", "a*%fx", true},
        RaiseCase{"FrontierSetWithoutEnd", "a*%f[a", true},
        RaiseCase{"ReferenceToAnOpenCapture", "(a%1)", true},
        RaiseCase{"ReferenceZero", "a%0", true},
        RaiseCase{"ReferenceBeyondTheCaptures", "(a)%2", true},
        RaiseCase{"CloseWithoutOpen", "a.)", true},
        RaiseCase{"AllTheCapturesThereAre", std::string(32, '(') + std::string(32, ')'), false},
        RaiseCase{"OneCaptureTooMany", std::string(33, '('), true},
        // The matcher reads a pattern up to its first zero byte.
        RaiseCase{"MalformedAfterAZeroByte", std::string("a*\0%", 4), false}),
    [](const testing::TestParamInfo<RaiseCase>& info) { return info.param.name; });

// Runs `job` on a thread of its own whose stack is `stack`, and waits for it.
void OnStack(std::span<unsigned char> stack, const std::function<void()>& job)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack.data(), stack.size());
    pthread_t thread;
    auto run = [](void* f) -> void* {
        (*static_cast<const std::function<void()>*>(f))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&job)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// A stack of `size` bytes over an inaccessible page, so that an overflow ends the process at
// once rather than writing over what lies below.
class GuardedStack
{
public:
    explicit GuardedStack(std::size_t size)
        : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))), size_(size),
          memory_(static_cast<unsigned char*>(
              mmap(nullptr, page_ + size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {
        mprotect(memory_ + page_, size_, PROT_READ | PROT_WRITE);
    }
    ~GuardedStack() { munmap(memory_, page_ + size_); }
    GuardedStack(const GuardedStack&) = delete;
    GuardedStack& operator=(const GuardedStack&) = delete;

    std::span<unsigned char> Bytes() const { return {memory_ + page_, size_}; }

private:
    std::size_t page_;
    std::size_t size_;
    unsigned char* memory_;
};

// The bytes of stack the library's own matcher takes matching `pattern` against `subject`, on
// a stack painted first: the lowest byte written shows how deep it went.
std::size_t MatcherStackUse(const std::string& subject, const std::string& pattern)
{
    constexpr unsigned char paint = 0xa5;
    std::vector<unsigned char> stack(std::size_t{8} << 20, paint);
    bool matched = false;
    OnStack(stack, [&] {
        StatePtr L(luaL_newstate());
        luaL_openlibs(L.get());
        lua_getglobal(L.get(), "string");
        lua_getfield(L.get(), -1, "find");
        lua_pushlstring(L.get(), subject.data(), subject.size());
        lua_pushlstring(L.get(), pattern.data(), pattern.size());
        matched = lua_pcall(L.get(), 2, 1, 0) == 0 && !lua_isnil(L.get(), -1);
    });
    EXPECT_TRUE(matched) << pattern.substr(0, 20);
    std::size_t untouched = 0;
    while (untouched < stack.size() && stack[untouched] == paint)
        ++untouched;
    return stack.size() - untouched;
}

std::string Repeated(const std::string& part, int times)
{
    std::string whole;
    for (int i = 0; i < times; ++i)
        whole += part;
    return whole;
}

// A kind of level: `item` repeated, then `close` as often, against `unit` as often.
struct LevelKind
{
    const char* item;
    const char* unit;
    const char* close;
    int fewer; // the times of the two patterns measured
    int more;
};

// The bytes the matcher takes per level of `kind`, a level as the guard counts it.
std::size_t MatcherBytesPerLevel(const LevelKind& kind)
{
    std::size_t use[2];
    int levels[2];
    for (int i = 0; i < 2; ++i) {
        const int times = i == 0 ? kind.fewer : kind.more;
        const std::string subject = Repeated(kind.unit, times);
        const std::string pattern = Repeated(kind.item, times) + Repeated(kind.close, times);
        use[i] = MatcherStackUse(subject, pattern);
        levels[i] = PatternDepth(pattern.data(), pattern.size(), subject.size());
    }
    return (use[1] - use[0]) / static_cast<std::size_t>(levels[1] - levels[0]);
}

// Every kind of level: an optional item, the greedy and lazy repetitions, one or more, classes
// and sets, a capture's brackets. What the guard allows per level covers each, on this CPU and
// this build of the library, and is not far above the most.
TEST(MatcherStack, TakesNoMoreThanTheAllowancePerLevel)
{
    const std::size_t allowance = MeasuredLibraryStack().bytesPerLevel;
    std::size_t most = 0;
    for (const LevelKind& kind :
         {LevelKind{"a?", "a", "", 1000, 3000}, LevelKind{"a*", "a", "", 1000, 3000},
          LevelKind{"a-", "a", "", 1000, 3000}, LevelKind{"%a?", "a", "", 1000, 3000},
          LevelKind{"[a]*", "a", "", 1000, 3000}, LevelKind{".-", "a", "", 1000, 3000},
          LevelKind{"a+b", "ab", "", 1000, 3000}, LevelKind{"[^b]+b", "ab", "", 1000, 3000},
          LevelKind{"(", "", ")", 8, 32}, LevelKind{"()", "", "", 8, 32}}) {
        const std::size_t perLevel = MatcherBytesPerLevel(kind);
        EXPECT_LE(perLevel, allowance) << kind.item;
        EXPECT_GT(perLevel, 0u) << kind.item;
        most = std::max(most, perLevel);
    }
    EXPECT_LE(allowance, 2 * most);
    RecordProperty("MostBytesPerLevel", std::to_string(most));
    RecordProperty("AllowedBytesPerLevel", std::to_string(allowance));
}

// The deepest pattern the guard lets through, as a script finds it, on a thread with a small
// stack of its own: the limit follows that stack, not the main thread's, and a pattern one
// level deeper is refused. Run in a child, where an overflow cannot take the test process with
// it.
TEST(MatcherStack, SmallThreadStackRunsTheDeepestPatternAllowed)
{
    EXPECT_EXIT(
        {
            const GuardedStack guarded(std::size_t{256} << 10);
            const std::span<unsigned char> stack = guarded.Bytes();
            std::string printed;
            OnStack(stack, [&] {
                StatePtr L(CreateLuaState());
                StdoutCapture out;
                ExecuteLuaString(
                    L.get(),
                    "local lo, hi = 100, 1000000\n"
                    "while lo < hi do local n = math.floor((lo + hi + 1) / 2)\n"
                    "  if pcall(string.find, '', string.rep('a*', n)) then lo = n else hi = n - 1 "
                    "end\n"
                    "end\n"
                    "print(lo, select(2, pcall(string.find, '', string.rep('a*', lo + 1))))\n"
                    "print(select(2, string.find(string.rep('a', lo), string.rep('a*', lo))))");
                printed = out.Text();
            });
            // The stack less what runs around the matcher, over the bytes per level.
            const std::size_t perLevel = MeasuredLibraryStack().bytesPerLevel;
            const int deepest = std::atoi(printed.c_str());
            const std::string expected = std::to_string(deepest) + "\tpattern too complex\n" +
                                         std::to_string(deepest) + "\n";
            const bool right = printed == expected &&
                               deepest * perLevel < stack.size() - matcherStackReserve &&
                               deepest * perLevel > stack.size() / 2 - matcherStackReserve;
            std::exit(right ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// No thread can be started, so the library's stack cannot be measured: every pattern that
// would need the measure is refused, and those shallow enough to run on any stack still run.
// In a process of its own, where nothing has measured yet, under a user the limit holds for.
TEST(MatcherStack, UnmeasuredRefusesWhatCouldBeTooDeep)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const rlimit noProcesses = {};
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(2);
            if (setrlimit(RLIMIT_NPROC, &noProcesses) != 0)
                _exit(3);
            StatePtr L(CreateLuaState());
            StdoutCapture out;
            ExecuteLuaString(
                L.get(), "print(pcall(string.find, string.rep('a', 101), string.rep('a?', 101)))"
                         "print(string.find(string.rep('a', 100), string.rep('a?', 100) .. "
                         "'$'))");
            const bool right = out.Text() == "false\tpattern too complex\n1\t100\n" &&
                               MeasuredLibraryStack().bytesPerLevel == 0;
            _exit(right ? 0 : 1); // no exit handlers: the leak checker would start a thread
        },
        testing::ExitedWithCode(0), "");
}

// Each way a script nests C calls, as a Lua function (k, f) that calls f(k) one C call
// deeper: callbacks, metamethods, protected calls, coroutines, loaders, error handlers.
const char* const nestedCalls[] = {
    "gsub = function(k, f) local r string.gsub('x', 'x', function() r = f(k) end) return r end",
    "gsubTable = function(k, f) local r string.gsub('x', 'x', setmetatable({}, {__index = "
    "function() r = f(k) end})) return r end",
    "gmatch = function(k, f) local r for _ in string.gmatch('x', 'x') do r = f(k) end return r end",
    "index = function(k, f) return setmetatable({}, {__index = function() return f(k) end}).x end",
    "arith = function(k, f) return setmetatable({}, {__add = function() return f(k) end}) + 1 end",
    "concat = function(k, f) return setmetatable({}, {__concat = function() return f(k) end}) .. "
    "'a' end",
    "less = function(k, f) local r local m = {__lt = function() r = f(k) return true end} "
    "local _ = setmetatable({}, m) < setmetatable({}, m) return r end",
    "call = function(k, f) return setmetatable({}, {__call = function() return f(k) end})() end",
    "tostring = function(k, f) local r tostring(setmetatable({}, {__tostring = function() "
    "r = f(k) return '' end})) return r end",
    "pcall = function(k, f) return select(2, pcall(f, k)) end",
    "xpcall = function(k, f) return select(2, xpcall(function() return f(k) end, error)) end",
    "handler = function(k, f) local r xpcall(error, function() r = f(k) end) return r end",
    "resume = function(k, f) return select(2, coroutine.resume(coroutine.create(f), k)) end",
    "wrap = function(k, f) return coroutine.wrap(f)(k) end",
    "sort = function(k, f) local r table.sort({1, 2}, function(a, b) r = r or f(k) return a < b "
    "end) return r end",
    "foreach = function(k, f) local r table.foreach({1}, function() r = f(k) end) return r end",
    "load = function(k, f) local r, done load(function() if not done then done = true r = f(k) "
    "end end) return r end",
    "require = function(k, f) local r, name = nil, 'nested' .. k package.preload[name] = "
    "function() r = f(k) return true end require(name) return r end",
    "finalizer = function(k, f) local r local p = newproxy(true) getmetatable(p).__gc = "
    "function() r = f(k) end p = nil collectgarbage() return r end",
};

int FrameAddress(lua_State* L)
{
    lua_pushnumber(
        L, static_cast<lua_Number>(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0))));
    return 1;
}

// An error raised at the matcher's deepest level runs the script's error handler there, and
// the handler may nest C calls up to Lua's limit: the stack kept back for that must allow
// the most any nested call takes, measured in a state of the engine's, checked functions
// and all.
TEST(MatcherStack, ReserveCoversEveryKindOfNestedCall)
{
    StatePtr L(CreateLuaState());
    lua_register(L.get(), "here", FrameAddress);
    std::size_t most = 0;
    for (const char* kind : nestedCalls) {
        const std::string name(kind, std::strchr(kind, ' '));
        StdoutCapture out;
        ASSERT_TRUE(ExecuteLuaString(
            L.get(), std::string("local ") + kind +
                         "\nlocal function f(k) if k == 0 then return here() end return " + name +
                         "(k - 1, f) end\nlocal top = here() print(string.format('%.0f', "
                         "(top - f(50)) / 50))"))
            << name;
        const std::size_t perCall = std::stoul(out.Text());
        EXPECT_LE(perCall, MeasuredLibraryStack().bytesPerNestedCall) << name;
        most = std::max(most, perCall);
    }
    EXPECT_GT(most, std::size_t{BUFSIZ}) << "string.gsub's buffer not measured";
    RecordProperty("MostBytesPerNestedCall", std::to_string(most));
    RecordProperty("AllowedBytesPerNestedCall",
                   std::to_string(MeasuredLibraryStack().bytesPerNestedCall));
}

// What `text` prints in a state of the engine's, and in a state with the library as Lua
// has it.
std::pair<std::string, std::string> Outputs(const std::string& text)
{
    std::string checked, plain;
    {
        StatePtr L(CreateLuaState());
        StdoutCapture out;
        EXPECT_TRUE(ExecuteLuaString(L.get(), text));
        checked = out.Text();
    }
    {
        StatePtr L(luaL_newstate());
        luaL_openlibs(L.get());
        StdoutCapture out;
        EXPECT_EQ(luaL_loadbuffer(L.get(), text.data(), text.size(), nullptr), 0);
        EXPECT_EQ(lua_pcall(L.get(), 0, 0, 0), 0);
        plain = out.Text();
    }
    return {checked, plain};
}

struct SameCase
{
    const char* name;
    std::string text;
};

class SameAsTheLibrary : public testing::TestWithParam<SameCase>
{
};

TEST_P(SameAsTheLibrary, OrdinaryCallsGiveWhatTheLibraryGives)
{
    const auto [checked, plain] = Outputs(GetParam().text);
    EXPECT_EQ(checked, plain);
    EXPECT_NE(plain, "");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SameAsTheLibrary,
    testing::Values(
        SameCase{"Unpack", "print(select('#', unpack({}, 1, 7000))) print(unpack({1, 2, 3}, 2)) "
                           "print(pcall(unpack, {}, 1, 1e5)) print(pcall(unpack))"},
        SameCase{"Find", "print(string.find('hello world', 'o w')) "
                         "print(string.find('a.b', '.', 1, true)) print(('abc'):find('b', -2)) "
                         "print(pcall(string.find, 'x', '[a')) print(pcall(string.find))"},
        SameCase{"Match", "print(string.match('key = value', '(%w+) = (%w+)')) "
                          "print(string.match('  x', '()x', 2)) print(pcall(string.match, 'x', "
                          "'%1'))"},
        SameCase{"Gmatch", "for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do print(k, v) "
                           "end print(pcall(string.gmatch, 'x'))"},
        // A long pattern's iterator is checked at each call.
        SameCase{"GmatchWithALongPattern",
                 "local p = string.rep('(a?)()b?', 12) .. string.rep('c?', 40) .. '%1' "
                 "for m, n, o in "
                 "string.gmatch(string.rep('ab', 30) .. 'x' .. string.rep('a', 90), p) do "
                 "print(#m, n, #o) end print(pcall(string.gmatch(('a'):rep(200), ('a?'):rep(150) "
                 ".. '%')))"},
        SameCase{"Gsub", "print(string.gsub('hello', 'l+', function(s) return '<' .. s .. '>' "
                         "end)) print(string.gsub('abc', '%w', '%0%0', 2)) "
                         "print(string.gsub('$x', '%$(%w+)', {x = 'y'})) "
                         "print(pcall(string.gsub, 'x', 'x', true))"},
        SameCase{"ErrorsNameTheFunctionAndTheLine",
                 "print(pcall(function() return string.find('x', '[a') end)) "
                 "print(pcall(function() return unpack() end)) "
                 "print(pcall(function() return ('x'):gsub('x', true) end)) "
                 "print(pcall(function() return debug.getinfo(1, 'x') end))"},
        SameCase{"PatternAtTheDepthLimit",
                 "print(string.find(string.rep('a', 5000), string.rep('a?', 5000) .. '$'))"},
        SameCase{"GetinfoLevels",
                 "local function f() local i = debug.getinfo(1, 'nS') "
                 "return i.name, i.what, debug.getinfo(2, 'l').currentline end print(f()) "
                 "print(debug.getinfo(print).what, debug.getinfo(100), type(debug.getinfo(-1)), "
                 "pcall(debug.getinfo, 1, 'x')) print(pcall(debug.getinfo)) "
                 "print(debug.getinfo(1, 'f').func ~= nil, debug.getinfo('1', 'l').currentline)"},
        SameCase{"GetinfoOfACoroutine",
                 "local co = coroutine.create(function() coroutine.yield() end) "
                 "coroutine.resume(co) print(debug.getinfo(co, 1, 'S').what, "
                 "debug.getinfo(co, 0, 'S').what)"},
        SameCase{"SetLocal",
                 "local x = 1 print(debug.setlocal(1, 1, 7), x) "
                 "local function f() local y = 1 debug.setlocal(1, 1, 9) return y end print(f()) "
                 "print(pcall(debug.setlocal, 50, 1, 1))"},
        SameCase{"SetLocalOfACoroutine",
                 "local co = coroutine.create(function() local y = 1 coroutine.yield() print(y) "
                 "end) coroutine.resume(co) print(debug.setlocal(co, 1, 1, 9)) "
                 "coroutine.resume(co)"},
        SameCase{"Environments",
                 "print(debug.getfenv(print) == _G, debug.getfenv(io.write)[2] == io.output()) "
                 "local function g() return z end print(debug.setfenv(g, {z = 5}) == g, g()) "
                 "print(debug.getfenv(io.stdout).__close ~= nil)"},
        SameCase{"Metatables",
                 "local p = newproxy() print(debug.setmetatable(p, {__index = function() return 1 "
                 "end}), p.x) print(debug.setmetatable(io.stdout, getmetatable(io.stdout))) "
                 "print(debug.setmetatable({}, getmetatable(io.stdout))) "
                 "print(pcall(debug.setmetatable, {}, 1))"}),
    [](const testing::TestParamInfo<SameCase>& info) { return info.param.name; });

int PushNamed(lua_State* L)
{
    PushNamedValue(L, static_cast<const char*>(lua_touserdata(L, 1)));
    return 1;
}

// Pushes the value at `path`, or the error it raised (false).
bool Named(lua_State* L, const char* path)
{
    lua_pushcfunction(L, PushNamed);
    lua_pushlightuserdata(L, const_cast<char*>(path));
    return lua_pcall(L, 1, 1, 0) == 0;
}

TEST(LibraryPaths, EachNamesWhatLuaFindsForTheSameText)
{
    StatePtr L(luaL_newstate());
    luaL_openlibs(L.get());
    std::vector<const char*> paths(LuaPrivateTables().begin(), LuaPrivateTables().end());
    for (const LuaCheck& row : LuaChecks())
        paths.push_back(row.path);
    for (const char* path : paths) {
        ASSERT_EQ(luaL_dostring(L.get(), (std::string("return ") + path).c_str()), 0) << path;
        ASSERT_TRUE(Named(L.get(), path)) << lua_tostring(L.get(), -1);
        EXPECT_TRUE(lua_rawequal(L.get(), -1, -2)) << path;
        lua_settop(L.get(), 0);
    }
}

TEST(LibraryPaths, OneThatNamesNothingIsAnError)
{
    StatePtr L(luaL_newstate());
    luaL_openlibs(L.get());
    for (const char* path :
         {"nothing.find", "string.nothing", "string.find.x", "string..find", "debug.getfenv(x)",
          "debug.getfenv(io.nothing).x", "debug.getfenv(io.write).nothing",
          "debug.getfenv(io.write", "debug.getfenv(io.write)x", "debug.getfenv(math.pi)"}) {
        EXPECT_FALSE(Named(L.get(), path)) << path;
        EXPECT_EQ(std::string(lua_tostring(L.get(), -1)),
                  "'" + std::string(path) + "' names nothing");
        lua_settop(L.get(), 0);
    }
}

} // namespace

// Memory failing at any allocation of a run: for each script, a run in which the n-th
// growth of the heap fails, for every n until the run no longer meets a failure; once, and
// persistently (that growth and every one after it, as when memory stays exhausted). Each
// must end as Lua's memory error ends a run, leave the heap's count exact and the state
// usable.
#include "script_engine/lua_engine.h"
#include "script_engine/lua_heap.h"
#include "tests/lua_seams.h"
#include "tests/lua_state.h"
#include "tests/stdout_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SweepCase
{
    const char* name;
    const char* text;
    const char* printed; // what a run that meets no failure prints
    bool catches;        // the script's own pcall may catch the failure
};

class AllocationFailure : public testing::TestWithParam<SweepCase>
{
protected:
    void SetUp() override { seams::FailableAllocator(true); }
    void TearDown() override { seams::Reset(); }
};

// Lua's own count of its heap, in bytes.
std::size_t LuaCount(lua_State* L)
{
    return static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 +
           static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
}

// What a run in which a growth may fail, and a run after it, gave.
struct Sweep
{
    bool failed; // the growth was asked for
    bool result; // of the run
    int top;     // the stack's height after it
    bool exact;  // the heap's count Lua's own after it
    std::string printed;
    bool nextRan; // the next run, and its output after the first's
    bool nextPrinted;
    bool exactAfterNext;
};

// A new state's run of `text`, its n-th growth failing (and, `persistent`, every one after
// it), standard output caught by `out`
// meanwhile (so nothing is reported here). The state has to be new: one that has run
// before grows differently. Forking one run at each growth instead, the child refusing it,
// costs more here: the child's copy-on-write faults make the rest of its run dearer than a
// new state and a rerun, and in the sanitizer build each child needs a leak check of its own.
Sweep RunFailing(const std::string& text, long n, bool persistent, StdoutCapture& out)
{
    StatePtr L(CreateLuaState());
    if (L == nullptr)
        return {};
    out.Clear();
    Sweep s;
    seams::FailAllocation(n, persistent);
    s.result = ExecuteLuaString(L.get(), text);
    s.failed = seams::Growths() >= n;
    seams::FailAllocation(0);
    s.top = lua_gettop(L.get());
    s.exact = LuaHeapHeld(L.get()) == LuaCount(L.get());
    s.printed = out.Text();
    s.nextRan = ExecuteLuaString(L.get(), "print('next')");
    s.nextPrinted = out.Text() == s.printed + "next\n";
    s.exactAfterNext = LuaHeapHeld(L.get()) == LuaCount(L.get());
    return s;
}

// What is wrong after a run whose growth failed, or nothing.
std::string Faults(const SweepCase& c, const Sweep& s)
{
    std::string faults;
    if (!c.catches && s.result)
        faults += "the run succeeded; ";
    if (s.top != 0)
        faults += "the stack holds " + std::to_string(s.top) + " values; ";
    if (!s.exact)
        faults += "the heap's count is not Lua's own; ";
    if (!s.result && std::string(c.printed).substr(0, s.printed.size()) != s.printed)
        faults += "it printed \"" + s.printed + "\"; ";
    if (!s.nextRan || !s.nextPrinted)
        faults += "the next run did not run or print; ";
    if (!s.exactAfterNext)
        faults += "the heap's count is not Lua's own after the next run; ";
    return faults;
}

// The sweep: a run failing from each growth in turn, until one meets no failure.
void SweepFailures(const SweepCase& c, bool persistent)
{
    long n = 1;
    Sweep s;
    std::string faults;
    {
        StdoutCapture out; // one file for the sweep; the failures are reported once it ends
        for (;; ++n) {
            s = RunFailing(c.text, n, persistent, out);
            if (!s.failed || !(faults = Faults(c, s)).empty())
                break; // one failing growth says enough
        }
    }
    EXPECT_EQ(faults, "") << "growth " << n << " failed";
    if (!s.failed) {
        EXPECT_TRUE(s.result) << "no failure met, at " << n;
        EXPECT_EQ(s.printed, c.printed);
        EXPECT_GT(n, 1);
    }
}

TEST_P(AllocationFailure, AtEveryGrowthTheRunEndsCleanlyAndTheStateRunsOn)
{
    SweepFailures(GetParam(), false);
}

TEST_P(AllocationFailure, FromEveryGrowthOnTheRunEndsCleanlyAndTheStateRunsOn)
{
    SweepFailures(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, AllocationFailure,
    testing::Values(
        SweepCase{"CheckedStringFunctions",
                  "local s = string.rep('ab', 40) .. 'x' print(s:find('(a)(b)', 3)) "
                  "print((string.gsub(s, '(a)(b)', '%2%1')):sub(1, 6)) local n = 0 "
                  "for w in s:gmatch('a(b)') do n = n + #w end print(n, string.match(s, 'x$'))",
                  "3\t4\ta\tb\nbababa\n40\tx\n", false},
        SweepCase{"StringBuffer",
                  "local t = {} for i = 1, 300 do t[#t + 1] = tostring(i) end "
                  "local s = table.concat(t, ',') print(#s, #string.format('%s-%d', s, 5), "
                  "#(s .. s), #string.rep(s, 3))",
                  "1091\t1093\t2182\t3273\n", false},
        SweepCase{"TableGrowth",
                  "local t = {} for i = 1, 300 do t[i] = i t['k' .. i] = {i} end "
                  "table.insert(t, 1, 0) table.sort(t, function(a, b) return a > b end) print(#t)",
                  "301\n", false},
        SweepCase{"ClosuresAndCoroutines",
                  "local fs = {} for i = 1, 60 do fs[i] = function() return i end end "
                  "local co = coroutine.wrap(function(...) local a = {...} "
                  "coroutine.yield(#a) return fs[#a]() end) print(co(1, 2, 3), co(), fs[60]())",
                  "3\t3\t60\n", false},
        // The innermost resume meets Lua's limit of nested C calls, where Lua makes its
        // message on the coroutine, outside any protected call.
        SweepCase{"CoroutinesNestedToTheCallLimit",
                  "local depth = 0 local function f() depth = depth + 1 coroutine.wrap(f)() end "
                  "local ok, e = pcall(f) print(ok, e:match('C stack overflow$'), depth > 150)",
                  "false\tC stack overflow\ttrue\n", true},
        SweepCase{"CaughtByTheScript",
                  "print(pcall(function() local t = {} for i = 1, 100 do t[i] = {tostring(i)} "
                  "end return #t end)) print('went on')",
                  "true\t100\nwent on\n", true}),
    [](const testing::TestParamInfo<SweepCase>& info) { return info.param.name; });

} // namespace

// The engine against bad scripts: every run ends with the right result, the stack as it
// was, the output written before a failure kept, and a state that runs the next text.
#include "script_engine/lua_engine.h"
#include "script_engine/lua_heap.h"
#include "tests/default_script.h"
#include "tests/lua_state.h"
#include "tests/memory_probe.h"
#include "tests/script_cases.h"
#include "tests/stdout_capture.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <memory>
#include <thread>

namespace {

// Unmasks every floating-point trap this machine takes, as a library may leave them, and
// gives those it took: on some machines (most ARM cores) there are none.
int UnmaskEveryTrap()
{
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_ALL_EXCEPT); // -1 unless it took all: fegetexcept says which it did
    return fegetexcept();
}

// Masks them all again, before anything else here computes.
void MaskEveryTrap()
{
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
}

// Where the machine takes no traps, the rows cannot show that the engine masks them for a
// run and gives the caller's back: this says so, rather than pass for having tried.
TEST(FloatTraps, CanBeUnmaskedForTheRows)
{
    const int traps = UnmaskEveryTrap();
    MaskEveryTrap();
    if (traps == 0)
        GTEST_SKIP() << "this machine's floating-point unit takes no traps";
    EXPECT_EQ(fegetexcept(), 0);
}

struct TrappedRun
{
    bool result;
    int trapsBefore; // the traps unmasked when the run began
    int trapsAfter;  // those unmasked once it was over
};

TrappedRun RunWithTrapsUnmasked(lua_State* L, const std::string& text)
{
    const int traps = UnmaskEveryTrap();
    const bool result = ExecuteLuaString(L, text);
    const int trapsAfter = fegetexcept();
    MaskEveryTrap();
    return {result, traps, trapsAfter};
}

class ScriptRow : public testing::TestWithParam<ScriptCase>
{
};

TEST_P(ScriptRow, EndsCleanlyAndTheStateRunsOn)
{
    const ScriptCase& c = GetParam();
    StatePtr L(CreateLuaState());
    ASSERT_NE(L.get(), nullptr);
    if (c.needsMemoryCap) {
        ASSERT_TRUE(FixLuaHeapCap(L.get(), testHeapCap));
    }
    lua_pushstring(L.get(), "sentinel"); // a run must neither pop it nor leave more
    StdoutCapture out;

    const TrappedRun run = RunWithTrapsUnmasked(L.get(), c.text);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.trapsAfter, run.trapsBefore) << "the caller's traps did not come back";
    EXPECT_EQ(lua_gettop(L.get()), 1);
    EXPECT_STREQ(lua_tostring(L.get(), -1), "sentinel");
    EXPECT_EQ(out.Text(), c.printed);

    EXPECT_TRUE(ExecuteLuaString(L.get(), "print('after')"));
    EXPECT_EQ(out.Text(), c.printed + "after\n");
    EXPECT_EQ(lua_gettop(L.get()), 1);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptRow, testing::ValuesIn(ScriptCases()),
                         [](const testing::TestParamInfo<ScriptCase>& info) {
                             return info.param.name;
                         });

// Calls `f` on a thread of its own, whose end gives the blocks its malloc cache kept back
// to the arena: `MallocInUseBytes` then moves by what `f` left allocated, and nothing else.
template <class F> void OnOwnThread(F f)
{
    std::thread(f).join();
}

// A run of each kind, over and over: the program's state must not grow with use.
const std::vector<std::string>& MixedRuns()
{
    static const std::vector<std::string> runs = {
        DefaultScriptText(),
        "error({})",
        "x = (",
        "\x1bLua",
        "local t = {} for i = 1, 100 do t[i] = tostring(i) end keep = #t",
        "coroutine.wrap(function() error('x') end)()",
    };
    return runs;
}

TEST(Reliability, TenThousandRunsLeakNothing)
{
    StatePtr L(CreateLuaState());
    StdoutCapture out;
    auto runs = [&](int count) {
        OnOwnThread([&] {
            for (int i = 0; i < count; ++i)
                ExecuteLuaString(L.get(), MixedRuns()[i % MixedRuns().size()]);
            lua_gc(L.get(), LUA_GCCOLLECT, 0);
        });
    };
    // Under the sanitizer malloc's count is no measure (freed blocks wait in quarantine), and
    // the leak checker at exit has the word: a run of each kind shows it what they leak.
    // The Lua heap's count is the same in either build, the normal one's to check.
    if (addressSanitizer) {
        runs(static_cast<int>(MixedRuns().size()));
        return;
    }
    runs(600); // warm up: Lua's string table and the C library's buffers reach their size
    const int luaBefore = lua_gc(L.get(), LUA_GCCOUNT, 0);
    const std::size_t mallocBefore = MallocInUseBytes();

    runs(10'000);

    EXPECT_LE(lua_gc(L.get(), LUA_GCCOUNT, 0), luaBefore + 16) << "kilobytes in the Lua heap";
    EXPECT_LT(MallocInUseBytes(), mallocBefore + BelowOneBlockEach(10'000));
}

TEST(Reliability, ThousandStatesCreatedAndClosedLeakNothing)
{
    StdoutCapture out;
    auto cycles = [](int count) {
        OnOwnThread([count] {
            for (int i = 0; i < count; ++i) {
                StatePtr L(CreateLuaState());
                ASSERT_NE(L.get(), nullptr);
                ExecuteLuaString(L.get(), DefaultScriptText());
                ExecuteLuaString(L.get(), "error('x')");
            }
        });
    };
    if (addressSanitizer) { // the leak checker at exit sees what a cycle leaks
        cycles(1);
        return;
    }
    cycles(100);
    const std::size_t mallocBefore = MallocInUseBytes();

    cycles(1'000);

    EXPECT_LT(MallocInUseBytes(), mallocBefore + BelowOneBlockEach(1'000));
}

} // namespace

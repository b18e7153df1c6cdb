// The program under resource limits: patterns under a stack limit, the address-space
// limit that programs started by scripts get, start-up below what the toolkit needs, and the
// heap's cap while a script holds every file descriptor.
#include "tests/memory_limit_probe.h"
#include "tests/memory_probe.h"
#include "tests/process/process_fixture.h"
#include "tests/process/servers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Patterns under a stack limit: the matcher may go as deep as the stack has room for where
// it runs, and no deeper.
struct StackCase
{
    const char* name;
    rlim_t stack;
    std::vector<std::string> scripts;
    const char* printed;
};

class ProcessStack : public Process, public testing::WithParamInterface<StackCase>
{
};

TEST_P(ProcessStack, PatternDepthFollowsTheStackWhereTheMatcherRuns)
{
    Launch launch = Driver(GetParam().scripts);
    launch.stack = GetParam().stack;
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, GetParam().printed);
}

// Nests `k` string.gsub callbacks, some 9 KiB of stack each, and calls `f` in the deepest.
const char* const nestCallbacks =
    "function nest(k, f) if k == 0 then return f() end local r "
    "string.gsub('x', 'x', function() r = nest(k - 1, f) end) return r end\n"
    // The message of an error, without where it was raised.
    "function message(e) return (tostring(e):gsub('^[^:]*:%d+: ', '')) end\n"
    // The most levels n, from 100 up, for which allowed(n) is true, as a script finds the
    // deepest pattern the guard lets through.
    "function deepest(allowed) local lo, hi = 100, 1000000\n"
    "  while lo < hi do local n = math.floor((lo + hi + 1) / 2)\n"
    "    if allowed(n) then lo = n else hi = n - 1 end\n"
    "  end return lo end\n";

INSTANTIATE_TEST_SUITE_P(
    Patterns, ProcessStack,
    testing::Values(
        // Under `ulimit -s 256` the deepest pattern allowed is matched, well below what the
        // usual stack allows, and one level deeper is refused.
        StackCase{"SmallStack",
                  rlim_t{256} << 10,
                  {nestCallbacks,
                   "local lo = deepest(function(n) return pcall(string.find, '', "
                   "string.rep('a*', n)) end)\n"
                   "print(lo < 20000, select(2, pcall(string.find, '', string.rep('a*', lo + "
                   "1))))\n"
                   "print(select(2, string.find(string.rep('a', lo), string.rep('a*', lo))) == "
                   "lo)"},
                  "true\tpattern too complex\ntrue\n"},
        // A stack with less room than a pattern that may raise keeps back: such a pattern
        // is refused beyond the shallowest, and a well-formed one is matched.
        StackCase{"StackBelowTheReserveForErrors",
                  rlim_t{2} << 20,
                  {"print(pcall(string.find, string.rep('a', 5000), string.rep('a*', 5000) .. "
                   "'%'))",
                   "print(string.find(string.rep('a', 5000), string.rep('a*', 5000)))"},
                  "false\tpattern too complex\n1\t5000\n"},
        // An iterator made at the top with the deepest pattern allowed there, called from
        // under 190 callbacks: checked where it runs.
        StackCase{"GmatchIteratorCalledDeeper",
                  rlim_t{6} << 20,
                  {nestCallbacks,
                   "local lo = deepest(function(n) return pcall(string.gmatch, '', "
                   "string.rep('a*', n)) end)\n"
                   "local it = string.gmatch(string.rep('a', lo), string.rep('a*', lo))\n"
                   "local ok, e = pcall(nest, 190, it) print(ok, message(e))\n"
                   "print(#it() == lo)"},
                  "false\tpattern too complex\ntrue\n"},
        // A malformed pattern raises its error at the matcher's deepest level, where the
        // script's error handler then runs and nests callbacks to Lua's limit of C calls.
        StackCase{"ErrorHandlerAtTheMatchersDeepest",
                  rlim_t{6} << 20,
                  {nestCallbacks,
                   "local n, levels\n"
                   "local function run() return string.find(string.rep('a', n), "
                   "string.rep('a*', n) .. '%') end\n"
                   "local function handler(e) if levels then nest(levels, error) end return "
                   "message(e) end\n"
                   "n = deepest(function(m) n = m local _, e = xpcall(run, handler) return e ~= "
                   "'pattern too complex' end)\n"
                   "levels = 250 print(xpcall(run, handler))"},
                  "false\terror in error handling\n"}),
    [](const testing::TestParamInfo<StackCase>& info) { return info.param.name; });

// What a program started by a script sees as its address-space limit.
const char* const childLimit =
    "local p = io.popen(\"sed -n 's/^Max address space *\\\\([^ ]*\\\\).*/\\\\1/p' "
    "/proc/self/limits\")\n"
    "print(p:read('*l')) p:close()";

struct ChildLimitCase
{
    const char* name;
    std::optional<rlim_t> given; // the limit luapad is started with
    const char* seen;
};

class ProcessChildLimit : public Process, public testing::WithParamInterface<ChildLimitCase>
{
};

// The Lua heap has its own cap: the process's limit is not lowered, and programs that
// scripts start get the room the user gave.
TEST_P(ProcessChildLimit, ChildProgramsGetTheLimitLuapadWasGiven)
{
    if (GetParam().given != RLIM_INFINITY) {
        if (addressSanitizer)
            GTEST_SKIP() << "the sanitizer build cannot run under an address-space limit";
        if (!MemoryLimitHolds(RLIMIT_AS))
            GTEST_SKIP() << memoryLimitIgnored;
    }
    Launch launch = Driver({childLimit});
    launch.addressSpace = GetParam().given;
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, std::string(GetParam().seen) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Limits, ProcessChildLimit,
                         testing::Values(ChildLimitCase{"None", RLIM_INFINITY, "unlimited"},
                                         ChildLimitCase{"ThreeGiB", rlim_t{3} << 30, "3221225472"}),
                         [](const testing::TestParamInfo<ChildLimitCase>& info) {
                             return info.param.name;
                         });

class ProcessSmallLimit : public Process, public testing::WithParamInterface<rlim_t>
{
};

// Under X, where the toolkit's start-up needs the most: below what it needs the program
// says so in one line and ends with exit code 1, never hanging or crashing.
TEST_P(ProcessSmallLimit, StartUpEndsWithOneLine)
{
    if (addressSanitizer)
        GTEST_SKIP() << "the sanitizer build cannot run under an address-space limit";
    if (!MemoryLimitHolds(RLIMIT_AS))
        GTEST_SKIP() << memoryLimitIgnored;
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    Launch launch = Driver({"print('ran')"}, x.Display());
    launch.program = luapadProgram;
    launch.args.clear();
    launch.addressSpace = GetParam();
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "");
    const std::string line = std::string(luapadProgram) + ": cannot start with " +
                             std::to_string(GetParam() >> 20) +
                             " MiB of address space (ulimit), it needs 256 MiB\n";
    EXPECT_EQ(o.err, line);
}

INSTANTIATE_TEST_SUITE_P(AddressSpace, ProcessSmallLimit,
                         testing::Values(rlim_t{90'000} << 10, rlim_t{100'000} << 10,
                                         rlim_t{110'000} << 10),
                         [](const testing::TestParamInfo<rlim_t>& info) {
                             return std::to_string(info.param >> 10) + "KiB";
                         });

// Fills the heap with a global until it is refused, and prints what it held then, in KiB;
// with `holdingEveryDescriptor`, while the script holds every file descriptor.
std::string FillAndPrintTheHeap(bool holdingEveryDescriptor)
{
    const std::string fill = "pcall(function() tree = {} local n = tree "
                             "for i = 1, 1e10 do n.next = {i} n = n.next end end)\n"
                             "local held = collectgarbage('count') tree = nil collectgarbage()\n";
    if (!holdingEveryDescriptor)
        return fill + "print(string.format('%d', held))";
    return "local files = {} repeat local f = io.open('/dev/null') files[#files + 1] = f "
           "until not f\n" +
           fill + "for _, f in ipairs(files) do f:close() end\nprint(string.format('%d', held))";
}

// The heap's cap is read when the heap first reaches 8 MiB. A script that holds every
// descriptor then keeps it from being read, and the heap at 8 MiB: it never gets the room
// that what the process maps, taken for nothing, would give.
TEST_F(Process, HeapIsRefusedNoLaterWhileAScriptHoldsEveryDescriptor)
{
    if (addressSanitizer)
        GTEST_SKIP() << "the sanitizer build cannot run under an address-space limit";
    if (!MemoryLimitHolds(RLIMIT_AS))
        GTEST_SKIP() << memoryLimitIgnored;
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    Launch launch = Driver({FillAndPrintTheHeap(true), FillAndPrintTheHeap(false)}, x.Display());
    launch.addressSpace = rlim_t{1'000'000} << 10;
    launch.files = 128;
    launch.patience = 240s;
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    std::istringstream lines(o.out);
    long holdingEveryDescriptor = 0, freely = 0;
    ASSERT_TRUE(lines >> holdingEveryDescriptor >> freely) << o.out;
    EXPECT_LE(holdingEveryDescriptor, 8 * 1024);
    EXPECT_GT(freely, 2 * 8 * 1024);
}

} // namespace

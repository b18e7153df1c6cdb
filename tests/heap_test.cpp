// The Lua heap's cap: its size from the process's limits, and a state held to it.
#include "memory_budget/memory_budget.h"
#include "script_engine/lua_engine.h"
#include "script_engine/lua_heap.h"
#include "tests/lua_state.h"
#include "tests/memory_limit_probe.h"
#include "tests/memory_probe.h"
#include "tests/stdout_capture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace {

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
constexpr std::uint64_t none = MemoryLimits::noLimit;

struct CapCase
{
    const char* name;
    MemoryLimits limits;
    std::uint64_t cap;
    std::uint64_t held = 0; // what the heap holds when the limits are read
};

class HeapCapFormula : public testing::TestWithParam<CapCase>
{
};

TEST_P(HeapCapFormula, TakesTheTightestLimitLessTheProgramsShare)
{
    EXPECT_EQ(ScriptHeapBudget(GetParam().limits, GetParam().held), GetParam().cap);
}

// Limits: physical, address space, data, cgroup; then what is mapped and used of data.
// Then, if any, what the heap holds of that. The budget's numbers are its header's: these
// cases check which limit counts, and less what.
INSTANTIATE_TEST_SUITE_P(
    Limits, HeapCapFormula,
    testing::Values(
        CapCase{"HalfOfPhysicalMemory", {16 * GiB, none, none, none}, 8 * GiB},
        CapCase{"AddressSpaceLeftAfterWhatIsMapped",
                {16 * GiB, 1 * GiB, none, none, 200 * MiB, 0},
                ((1024 - 200) * MiB - laterAddressSpace) / 3 * 2},
        CapCase{"DataLeftAfterWhatIsUsed",
                {16 * GiB, none, 1 * GiB, none, 0, 40 * MiB},
                ((1024 - 40) * MiB - laterData) / 3 * 2},
        CapCase{
            "CgroupLimit", {16 * GiB, none, none, 2 * GiB}, (2048 * MiB - cgroupHeadroom) / 3 * 2},
        CapCase{"TightestOfAll",
                {4 * GiB, 3 * GiB, 2 * GiB, 1 * GiB},
                (1024 * MiB - cgroupHeadroom) / 3 * 2},
        CapCase{"PhysicalTighterThanLimits", {1 * GiB, 8 * GiB, none, 8 * GiB}, 512 * MiB},
        CapCase{"TheSmallestAddressSpaceToStart",
                {16 * GiB, 256 * MiB, 256 * MiB, none, 120 * MiB, 20 * MiB},
                ((256 - 120) * MiB - laterAddressSpace) / 3 * 2},
        CapCase{
            "NeverBelowTheFloor", {16 * GiB, 200 * MiB, none, none, 180 * MiB, 0}, smallestHeapCap},
        CapCase{"HeapsOwnBytesNotCountedAsTheProgramsAddressSpace",
                {16 * GiB, 1 * GiB, none, none, 200 * MiB, 0},
                ((1024 - 150) * MiB - laterAddressSpace) / 3 * 2,
                50 * MiB},
        CapCase{"HeapsOwnBytesNotCountedAsTheProgramsData",
                {16 * GiB, none, 1 * GiB, none, 0, 40 * MiB},
                ((1024 - 30) * MiB - laterData) / 3 * 2,
                10 * MiB},
        CapCase{"HeapsOwnBytesLeaveCgroupAndMachineAlone",
                {4 * GiB, none, none, 1 * GiB, 300 * MiB, 200 * MiB},
                (1024 * MiB - cgroupHeadroom) / 3 * 2,
                100 * MiB},
        CapCase{"NothingKnown", {none, none, none, none}, none}),
    [](const testing::TestParamInfo<CapCase>& info) { return info.param.name; });

struct CgroupCase
{
    const char* name;
    std::string mountinfo;
    std::string cgroup;
    std::map<std::string, std::string> files; // the others are not there
    std::optional<std::uint64_t> limit;
    std::set<std::string> unreadable = {}; // files that cannot be read now
};

class Cgroup : public testing::TestWithParam<CgroupCase>
{
};

TEST_P(Cgroup, TightestLimitAlongTheProcesssPath)
{
    const CgroupCase& c = GetParam();
    const auto read = [&](const std::string& path) -> std::optional<std::string> {
        if (c.unreadable.contains(path))
            return std::nullopt;
        const auto file = c.files.find(path);
        return file != c.files.end() ? file->second : "";
    };
    EXPECT_EQ(CgroupMemoryLimit(c.mountinfo, c.cgroup, read), c.limit);
}

const std::string v2Mount =
    "24 1 0:22 / / rw - ext4 /dev/sda1 rw\n"
    "35 24 0:30 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
const std::string v1Mount = "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime shared:5 - cgroup "
                            "cgroup rw,memory\n"
                            "36 31 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";

INSTANTIATE_TEST_SUITE_P(
    Hierarchies, Cgroup,
    testing::Values(
        CgroupCase{"V2Limit",
                   v2Mount,
                   "0::/user.slice/app.scope\n",
                   {{"/sys/fs/cgroup/user.slice/app.scope/memory.max", "1073741824\n"}},
                   GiB},
        CgroupCase{"V2ParentTighter",
                   v2Mount,
                   "0::/user.slice/app.scope\n",
                   {{"/sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
                    {"/sys/fs/cgroup/user.slice/memory.max", "536870912\n"}},
                   512 * MiB},
        CgroupCase{"V2NoLimit",
                   v2Mount,
                   "0::/user.slice\n",
                   {{"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
                   none},
        CgroupCase{"V2MountedBelowItsRoot",
                   "35 24 0:30 /lxc/box /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
                   "0::/lxc/box/app\n",
                   {{"/sys/fs/cgroup/app/memory.max", "268435456\n"}},
                   256 * MiB},
        CgroupCase{"V1MemoryController",
                   v1Mount,
                   "5:cpu:/x\n4:memory:/process/42\n0::/\n",
                   {{"/sys/fs/cgroup/memory/process/42/memory.limit_in_bytes", "2147483648\n"},
                    {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
                   2 * GiB},
        CgroupCase{"NoCgroupMounted", "24 1 0:22 / / rw - ext4 /dev/sda1 rw\n", "0::/\n", {}, none},
        // A limit that cannot be read is not taken for none, though a looser one could be.
        CgroupCase{"V2ParentUnreadable",
                   v2Mount,
                   "0::/user.slice/app.scope\n",
                   {{"/sys/fs/cgroup/user.slice/app.scope/memory.max", "1073741824\n"}},
                   std::nullopt,
                   {"/sys/fs/cgroup/user.slice/memory.max"}},
        CgroupCase{"V1LimitUnreadable",
                   v1Mount,
                   "4:memory:/process/42\n",
                   {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "2147483648\n"}},
                   std::nullopt,
                   {"/sys/fs/cgroup/memory/process/42/memory.limit_in_bytes"}}),
    [](const testing::TestParamInfo<CgroupCase>& info) { return info.param.name; });

TEST(HeapCapOfThisProcess, IsTheFormulasForItsLimits)
{
    const std::optional<MemoryLimits> limits = ReadMemoryLimits();
    ASSERT_TRUE(limits.has_value());
    EXPECT_GT(limits->physical, 0u);
    EXPECT_NE(limits->physical, none);
    EXPECT_GT(limits->mapped, limits->dataUsed);
    EXPECT_GT(limits->dataUsed, 0u);
    EXPECT_LE(ScriptHeapBudget(*limits), limits->physical / 2);
}

// Where no limit is tighter, the address space is what a pointer reaches (on 32-bit; on
// 64-bit it bounds nothing); but not when the process is said to map more than a pointer
// can address at all, as under qemu-user, whose figures are its own.
TEST(HeapCapOfThisProcess, AddressSpaceIsAtMostWhatAPointerReaches)
{
    const auto mapping = [](std::uint64_t mapped) {
        return [mapped](const std::string& path) -> std::optional<std::string> {
            if (path != "/proc/self/statm")
                return ReadTextFile(path);
            const auto pages = mapped / static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
            return std::to_string(pages) + " 0 0 0 0 0 0\n";
        };
    };
    const std::uint64_t set = ReadResourceLimits().addressSpace;
    const std::optional<MemoryLimits> some = ReadMemoryLimits(mapping(100 * MiB));
    ASSERT_TRUE(some.has_value());
    EXPECT_EQ(some->addressSpace, std::min(set, pointerReach));
    if (sizeof(void*) < 8) { // on 64-bit no figure is beyond a pointer's reach
        const std::optional<MemoryLimits> beyond = ReadMemoryLimits(mapping(8 * GiB));
        ASSERT_TRUE(beyond.has_value());
        EXPECT_EQ(beyond->addressSpace, set);
    }
}

class HeapCapOfThisProcessUnread : public testing::TestWithParam<const char*>
{
};

// What the process maps and uses, or its cgroup's limit, unknown for a moment (a script
// holds every descriptor): the limits are not read, rather than read as none.
TEST_P(HeapCapOfThisProcessUnread, IsNoneWhenAFileCannotBeReadNow)
{
    const auto read = [](const std::string& path) -> std::optional<std::string> {
        if (path == GetParam())
            return std::nullopt;
        return ReadTextFile(path);
    };
    EXPECT_FALSE(ReadMemoryLimits(read).has_value());
}

INSTANTIATE_TEST_SUITE_P(Files, HeapCapOfThisProcessUnread,
                         testing::Values("/proc/self/statm", "/proc/self/mountinfo",
                                         "/proc/self/cgroup"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(11);
                         });

// Runs `measure` in a child under a limit set `left` bytes above what the child maps or
// uses and the budget keeps, and gives what it measured ({} when the child failed).
template <class Measures>
Measures InAChildWithRoom(int resource, std::uint64_t left, Measures (*measure)())
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        Measures measures;
        rlimit limit = {};
        getrlimit(resource, &limit);
        if (const std::optional<MemoryLimits> before = ReadMemoryLimits()) {
            limit.rlim_cur = resource == RLIMIT_AS ? before->mapped + laterAddressSpace + left
                                                   : before->dataUsed + laterData + left;
            if (setrlimit(resource, &limit) == 0)
                measures = measure();
        }
        _exit(write(out[1], &measures, sizeof measures) == sizeof measures ? 0 : 1);
    }
    close(out[1]);
    Measures measures;
    if (read(out[0], &measures, sizeof measures) != sizeof measures)
        measures = {};
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return measures;
}

// The cap the formula gives for the limits read, and what a state made then holds when its
// heap is refused, filled by a global.
struct CapsInAChild
{
    std::uint64_t formula = 0;
    std::uint64_t filled = 0;
};

CapsInAChild MeasureCaps()
{
    CapsInAChild caps;
    if (const std::optional<MemoryLimits> limits = ReadMemoryLimits())
        caps.formula = ScriptHeapBudget(*limits);
    StatePtr L(CreateLuaState());
    if (L != nullptr && !ExecuteLuaString(L.get(), fillHeapWithGlobal))
        caps.filled = LuaHeapHeld(L.get());
    return caps;
}

// Both about two thirds of what the limit leaves, less what reading and filling map beyond
// the heap's own bytes.
TEST(HeapCapOfThisProcess, FollowsTheLimitsSetAndWhatIsMapped)
{
    if (addressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory fits under no such limit";
    if (!MemoryLimitHolds(RLIMIT_AS) || !MemoryLimitHolds(RLIMIT_DATA))
        GTEST_SKIP() << memoryLimitIgnored;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        const CapsInAChild caps = InAChildWithRoom(resource, 60 * MiB, MeasureCaps);
        EXPECT_LE(caps.formula, 40 * MiB) << resource;
        EXPECT_GT(caps.formula, 36 * MiB) << resource;
        EXPECT_LE(caps.filled, 40 * MiB) << resource;
        EXPECT_GT(caps.filled, 36 * MiB) << resource;
    }
}

// What a state holds when its heap is refused, filled by a global after a script has opened
// /dev/null until no descriptor was left, and filled again once it has closed them.
struct FilledWithoutDescriptors
{
    std::uint64_t without = 0;
    std::uint64_t after = 0;
};

FilledWithoutDescriptors MeasureFilledWithoutDescriptors()
{
    FilledWithoutDescriptors filled;
    rlimit files = {};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_cur, 64); // quickly used up
    StatePtr L(CreateLuaState());
    if (L == nullptr || setrlimit(RLIMIT_NOFILE, &files) != 0)
        return filled;
    if (ExecuteLuaString(L.get(), "files = {} repeat local f = io.open('/dev/null') "
                                  "files[#files + 1] = f until not f") &&
        !ExecuteLuaString(L.get(), fillHeapWithGlobal))
        filled.without = LuaHeapHeld(L.get());
    if (ExecuteLuaString(L.get(), "for _, f in ipairs(files) do f:close() end "
                                  "files = nil tree = nil collectgarbage()") &&
        !ExecuteLuaString(L.get(), fillHeapWithGlobal))
        filled.after = LuaHeapHeld(L.get());
    return filled;
}

// With no descriptor free, the limits cannot be read when the heap first reaches its
// provisional cap: the cap holds (what the process maps and uses, taken for nothing, would
// give it the whole limit), and the next refusal reads them.
TEST(HeapCapOfThisProcess, StaysProvisionalWhileTheLimitsCannotBeRead)
{
    if (addressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory fits under no such limit";
    if (!MemoryLimitHolds(RLIMIT_AS) || !MemoryLimitHolds(RLIMIT_DATA))
        GTEST_SKIP() << memoryLimitIgnored;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        const FilledWithoutDescriptors filled =
            InAChildWithRoom(resource, 60 * MiB, MeasureFilledWithoutDescriptors);
        EXPECT_LE(filled.without, smallestHeapCap) << resource;
        EXPECT_GT(filled.without, smallestHeapCap - MiB) << resource;
        EXPECT_GT(filled.after, 2 * smallestHeapCap) << resource;
        EXPECT_LE(filled.after, 40 * MiB) << resource;
    }
}

// A state capped at testHeapCap, whose runs' output the test reads.
class Heap : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(L.get(), nullptr);
        ASSERT_TRUE(FixLuaHeapCap(L.get(), testHeapCap));
    }

    bool Run(const std::string& text)
    {
        const bool ok = ExecuteLuaString(L.get(), text);
        EXPECT_EQ(lua_gettop(L.get()), 0) << text;
        return ok;
    }

    // Lua's own count of its heap, in bytes.
    std::size_t LuaCount() const
    {
        return static_cast<std::size_t>(lua_gc(L.get(), LUA_GCCOUNT, 0)) * 1024 +
               static_cast<std::size_t>(lua_gc(L.get(), LUA_GCCOUNTB, 0));
    }

    StatePtr L{CreateLuaState()};
    StdoutCapture out;
};

TEST_F(Heap, CountIsLuasOwnThroughRunsAndFailures)
{
    EXPECT_EQ(LuaHeapHeld(L.get()), LuaCount());
    Run("keep = {} for i = 1, 1000 do keep[i] = tostring(i) end");
    EXPECT_EQ(LuaHeapHeld(L.get()), LuaCount());
    Run(fillHeapWithGlobal);
    EXPECT_EQ(LuaHeapHeld(L.get()), LuaCount());
    Run("tree = nil keep = nil collectgarbage()");
    EXPECT_EQ(LuaHeapHeld(L.get()), LuaCount());
}

// The collection after a failed run frees all that the run made. What stays above what the
// state held before is Lua's buffer for concatenation, kept for reuse: the failing step
// asked it for twice the string being doubled, and a full collection halves it at least
// once, so at most that string's size stays. Which doubling meets the cap, and whether the
// collection halves the buffer once or twice, depend on the size of Lua's blocks (a
// pointer's width) and on where the collector was: the bound does not.
TEST_F(Heap, FailedRunGivesTheHeapBack)
{
    lua_gc(L.get(), LUA_GCCOLLECT, 0);
    const std::size_t before = LuaHeapHeld(L.get());
    EXPECT_FALSE(Run("local s = 'x' while true do print(#s) s = s .. s end"));
    const std::string sizes = out.Text(); // a line for each, the last for the one that failed
    const std::size_t doubled = std::stoul(sizes.substr(sizes.rfind('\n', sizes.size() - 2) + 1));
    EXPECT_LE(LuaHeapHeld(L.get()), before + doubled);
}

TEST_F(Heap, CaughtMemoryErrorGivesTheHeapBackForABigAllocation)
{
    EXPECT_TRUE(Run(fillHeapCaught));
    EXPECT_LT(LuaHeapHeld(L.get()), testHeapCap / 4) << "no collection after the caught error";
    EXPECT_TRUE(Run("local s = string.rep('x', 16 * 2^20) print(#s)"));
    EXPECT_EQ(out.Text(), "false\tnot enough memory\n16777216\n");
}

TEST_F(Heap, HeapHeldAtTheCapByAGlobalStillRunsASmallChunkThatFreesIt)
{
    EXPECT_FALSE(Run(fillHeapWithGlobal));
    EXPECT_GT(LuaHeapHeld(L.get()), testHeapCap - testHeapCap / 8);
    EXPECT_FALSE(Run("local more = string.rep('x', 4 * 2^20)")) << "no memory error";
    EXPECT_TRUE(Run(freeHeapGlobal));
    EXPECT_EQ(out.Text(), freeHeapGlobalPrints);
    EXPECT_LT(LuaHeapHeld(L.get()), testHeapCap / 4);
}

// Each such run may keep its reserve; past the surplus, only the least room.
TEST_F(Heap, RunsThatKeepWhatTheyFillStopAtTheSurplus)
{
    constexpr int runs = 40;
    Run("kept = {}");
    for (int i = 0; i < runs; ++i)
        Run("local n = {} kept[#kept + 1] = n for i = 1, 1e10 do n.next = {i} n = n.next end");
    EXPECT_GT(LuaHeapHeld(L.get()), testHeapCap + maxSurplus - runReserve);
    EXPECT_LE(LuaHeapHeld(L.get()), testHeapCap + maxSurplus + runs * leastRoom);
    EXPECT_TRUE(Run("kept = nil collectgarbage() print('freed')"));
}

TEST(HeapCap, StatesNotMadeByTheEngineAreLeftAlone)
{
    StatePtr L(luaL_newstate());
    EXPECT_FALSE(FixLuaHeapCap(L.get(), testHeapCap));
    EXPECT_EQ(LuaHeapHeld(L.get()), 0u);
    EXPECT_TRUE(ExecuteLuaString(L.get(), "local t = {} t[1] = 1"));
}

} // namespace

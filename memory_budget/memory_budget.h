// The process's memory budget, read in one place: what bounds the process, what it needs to
// start at all, and what is left of it for the Lua heap, so that a script meets Lua's memory
// error while the window, the toolkit and the programs that scripts start keep the room
// they need. Free of Lua and of the toolkit: the start-up check and the engine both use it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What bounds this process's memory, in bytes; `noLimit` where nothing does.
struct MemoryLimits
{
    static constexpr std::uint64_t noLimit = UINT64_MAX;
    std::uint64_t physical = noLimit;     // the machine's memory
    std::uint64_t addressSpace = noLimit; // soft RLIMIT_AS
    std::uint64_t data = noLimit;         // soft RLIMIT_DATA
    std::uint64_t cgroup = noLimit;       // the tightest memory limit of the process's cgroups
    std::uint64_t mapped = 0;             // address space the process maps when read (VmSize)
    std::uint64_t dataUsed = 0;           // what of it counts against the data limit (VmData)
};

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// Least limits to start the window at all: the start-up under X maps about 110 MiB and
// uses about 20 MiB of data before any script runs.
constexpr std::uint64_t leastAddressSpace = 256 * MiB;
constexpr std::uint64_t leastData = 128 * MiB;

// Kept beyond what the process maps and uses when the state is made, for what the toolkit
// takes later: a paste of 10 MB, an input method, a resize. And kept from the cgroup's
// limit, which counts what the program maps as it is touched, for the whole program.
constexpr std::uint64_t laterAddressSpace = 48 * MiB;
constexpr std::uint64_t laterData = 96 * MiB;
constexpr std::uint64_t cgroupHeadroom = 128 * MiB;
constexpr std::uint64_t smallestHeapCap = 8 * MiB;

// Kept free after the memo takes in a text (a paste, a drop, typing, an input method's
// commit), for the events that follow it: painting, menus, a message box, a resize.
constexpr std::uint64_t keptAfterEdit = 32 * MiB;

// The address space a 32-bit process has, which bounds it as an address-space limit would,
// however much memory the machine has: what a 32-bit kernel leaves a process (a 64-bit
// kernel leaves it 4 GiB). A 64-bit process's reach bounds nothing.
constexpr std::uint64_t addressSpaceOf32Bit = 3072 * MiB;
constexpr std::uint64_t pointerReach =
    sizeof(void*) < 8 ? addressSpaceOf32Bit : MemoryLimits::noLimit;

// The cap on the bytes Lua holds: the smallest of
//   half of physical memory                   (the rest of the machine keeps the other half),
//   (cgroup - cgroupHeadroom) * 2/3           (the program's own memory; the 2/3 for malloc's
//                                              overhead on Lua's many small blocks),
//   (data - dataUsed - laterData) * 2/3       (what the program uses now, and the toolkit's
//                                              later needs),
//   (addressSpace - mapped - laterAddressSpace) * 2/3
//                                             (libraries, thread stacks and malloc arenas
//                                              take address space beyond that memory),
// and never below smallestHeapCap. `held` is what the heap already holds when the limits are read:
// those bytes are in what the process maps and uses, but they are the heap's own, not the
// rest of the program's.
std::uint64_t ScriptHeapBudget(const MemoryLimits& limits, std::uint64_t held = 0);

// What the process may still map before its address-space or data limit refuses it: the
// lesser of what each leaves beyond what the process maps and uses now; `noLimit` where
// neither bounds it. (A cgroup's limit is not counted: it is met by the kernel reclaiming
// or ending the process, never by an allocation that fails.)
std::uint64_t RoomLeft(const MemoryLimits& limits);

// A file's text, for the readers below: empty for a file that does not exist or that the
// process may not read (nothing to be learnt from it, now or later); nullopt when it could
// not be read now (no descriptor or memory free, as when a script has used them up).
using ReadText = std::function<std::optional<std::string>(const std::string& path)>;
std::optional<std::string> ReadTextFile(const std::string& path);

// The limits of the running process, and what it maps and uses now (/proc/self/statm);
// nullopt when a file they come from could not be read now, so that what the process maps
// and a cgroup's limit are never taken for nothing. The address space is at most
// pointerReach, unless what the process maps is beyond any pointer's reach.
std::optional<MemoryLimits> ReadMemoryLimits(const ReadText& read = ReadTextFile);
// Its address-space and data limits alone, the rest left unknown: all that start-up needs.
MemoryLimits ReadResourceLimits();

// Why the program cannot start under the address-space or data limit it was given, in one
// line; empty when it can. Below about 110 MiB of address space the toolkit fails in ways
// that cannot be caught: a thread that cannot be made leaves it waiting forever on the
// accessibility bus, or an allocation failure aborts it in a library.
std::string StartupMemoryProblem(const MemoryLimits& limits);

// Under an address-space limit, malloc is kept to one arena: each thread's arena would
// reserve 64 MiB of address space, which the toolkit's threads do not need. Before any
// thread starts.
void KeepMallocArenasToOne(const MemoryLimits& limits);

// The tightest memory limit along the process's cgroup paths, for cgroup v2 (memory.max)
// and v1 (memory.limit_in_bytes): `mountinfo` and `cgroups` are the texts of
// /proc/self/mountinfo and /proc/self/cgroup, and `read` gives a limit file's text.
// nullopt when a limit file could not be read now.
std::optional<std::uint64_t> CgroupMemoryLimit(std::string_view mountinfo, std::string_view cgroups,
                                               const ReadText& read);

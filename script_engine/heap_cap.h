// How much memory the Lua heap may hold: sized from what the process may really use, so
// that a script meets Lua's memory error while the window, the toolkit and the programs
// that scripts start keep the room they need.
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
};

// The cap on the bytes Lua holds: the smallest of
//   half of physical memory                      (the rest of the machine keeps the other half),
//   (cgroup or data limit - 128 MiB) * 3/4       (the program's own memory; malloc's overhead
//                                                 on Lua's many small blocks),
//   (address-space limit - 256 MiB) * 3/4        (libraries, thread stacks and malloc arenas
//                                                 take address space beyond that memory),
// and never below 16 MiB.
std::uint64_t LuaHeapCap(const MemoryLimits& limits);

// The limits of the running process.
MemoryLimits ReadMemoryLimits();

// The tightest memory limit along the process's cgroup paths, for cgroup v2 (memory.max)
// and v1 (memory.limit_in_bytes): `mountinfo` and `cgroups` are the texts of
// /proc/self/mountinfo and /proc/self/cgroup, and `read` gives a file's text, if any.
using ReadText = std::function<std::optional<std::string>(const std::string& path)>;
std::uint64_t CgroupMemoryLimit(std::string_view mountinfo, std::string_view cgroups,
                                const ReadText& read);

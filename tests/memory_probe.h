// What the test process holds in memory, and the Lua heap cap of the memory rows.
#pragma once

#include "tests/proc_status.h"

#include <algorithm>
#include <cstddef>

#ifdef LUAPAD_SANITIZE
// The sanitizer reserves terabytes of shadow address space and keeps freed blocks in
// quarantine: no address-space limit fits it, and its resident size is no measure of leaks.
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif

// Resident size of this process, in bytes.
inline std::size_t ResidentBytes()
{
    return static_cast<std::size_t>(std::max(ResidentKb(), 0L)) * 1024;
}

// The Lua heap cap that rows which exhaust memory run under: they fill it in about a second,
// in the sanitizer build too, and leave the process's own memory alone.
constexpr std::size_t testHeapCap = std::size_t{64} << 20;

// A global that keeps the heap at its cap: a linked list grown without end.
inline const char* const fillHeapWithGlobal =
    "tree = {} local n = tree for i = 1, 1e10 do n.next = {i} n = n.next end";
// The same, caught by the script: the run succeeds, and leaves garbage up to the cap.
inline const char* const fillHeapCaught =
    "print(pcall(function() local t = {} for i = 1, 1e10 do t[i] = {i} end end))";

// What the test process holds in memory, and the Lua heap cap of the memory rows.
#pragma once

#include <malloc.h>

#include <cstddef>

#ifdef LUAPAD_SANITIZE
// The sanitizer reserves terabytes of shadow address space and keeps freed blocks in
// quarantine: no address-space limit fits it, and what it holds is no measure of leaks.
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif

// The bytes the C library's malloc has handed out and not had back, in every arena and in
// blocks mapped on their own. Unlike the resident size, which moves a page at a time and
// not at all while malloc reuses pages it holds, it grows by every block leaked. Blocks
// freed into a thread's cache for reuse (up to seven of each small size, some 235 KiB at
// most) count as in use until the thread ends: the count drifts while the cache fills.
inline std::size_t MallocInUseBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The smallest block malloc hands out, as it counts it: four words (the two sizes in its
// header and the two list links it holds once free), 32 bytes on 64-bit, 16 on 32-bit.
constexpr std::size_t smallestMallocBlock = 4 * sizeof(std::size_t);

// What `MallocInUseBytes` may grow by over `runs` runs that leak nothing: less than one
// smallest block a run, so that a run that leaks anything fails, with a quarter of it left
// for what the measure moves by on its own.
constexpr std::size_t BelowOneBlockEach(std::size_t runs)
{
    return runs * smallestMallocBlock * 3 / 4;
}

// The Lua heap cap that rows which exhaust memory run under: they fill it in about a second,
// in the sanitizer build too, and leave the process's own memory alone.
constexpr std::size_t testHeapCap = std::size_t{64} << 20;

// A global that keeps the heap at its cap: a linked list grown without end.
inline const char* const fillHeapWithGlobal =
    "tree = {} local n = tree for i = 1, 1e10 do n.next = {i} n = n.next end";
// The small run that frees what fillHeapWithGlobal holds, and says so.
inline const char* const freeHeapGlobal = "tree = nil collectgarbage() print('freed')";
inline const char* const freeHeapGlobalPrints = "freed\n";
// The heap filled as by fillHeapWithGlobal, caught by the script: the run succeeds, and leaves
// garbage up to the cap.
inline const char* const fillHeapCaught =
    "print(pcall(function() local t = {} for i = 1, 1e10 do t[i] = {i} end end))";

#include "script_engine/lua_heap.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

struct LuaHeap
{
    lua_Alloc original;
    void* originalData;
    std::size_t held;  // bytes in Lua's blocks, this one not counted
    std::size_t cap;   // the bound set for the state
    std::size_t limit; // the bound of the current run, cap or a little above
    bool refused;      // a growth was refused since the run began, by the cap or malloc
};

void* CountingAlloc(void* data, void* block, std::size_t oldSize, std::size_t newSize)
{
    LuaHeap* heap = static_cast<LuaHeap*>(data);
    if (block == nullptr)
        oldSize = 0;
    // Shrinking and freeing always go through: Lua does not expect them to fail.
    const bool growing = newSize > oldSize;
    if (growing && (heap->held >= heap->limit || newSize - oldSize > heap->limit - heap->held)) {
        heap->refused = true;
        return nullptr;
    }
    void* result = heap->original(heap->originalData, block, oldSize, newSize);
    if (result == nullptr && newSize > 0) {
        heap->refused = true; // malloc's own refusal leaves the heap as full
        return nullptr;
    }
    heap->held = heap->held - oldSize + newSize;
    if (newSize == 0 && heap->held == 0) // the state's own block, freed last by lua_close
        heap->original(heap->originalData, heap, sizeof(LuaHeap), 0);
    return result;
}

LuaHeap* HeapOf(lua_State* L)
{
    void* data = nullptr;
    return lua_getallocf(L, &data) == CountingAlloc ? static_cast<LuaHeap*>(data) : nullptr;
}

std::size_t RunLimit(const LuaHeap& heap)
{
    const std::size_t most = SIZE_MAX - maxSurplus; // no limit at all, as good as
    const std::size_t reserved =
        std::min(heap.held + runReserve, std::min(heap.cap, most) + maxSurplus);
    return std::max({heap.cap, reserved, heap.held + leastRoom});
}

} // namespace

bool CapLuaHeap(lua_State* L, std::size_t cap)
{
    void* originalData = nullptr;
    const lua_Alloc original = lua_getallocf(L, &originalData);
    void* block = original(originalData, nullptr, 0, sizeof(LuaHeap));
    if (block == nullptr)
        return false;
    // Lua's own count, exact in bytes, of the blocks made before the wrapping.
    const std::size_t held = static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 +
                             static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
    LuaHeap* heap = new (block) LuaHeap{original, originalData, held, cap, 0, false};
    heap->limit = RunLimit(*heap);
    lua_setallocf(L, CountingAlloc, heap);
    return true;
}

bool SetLuaHeapCap(lua_State* L, std::size_t cap)
{
    LuaHeap* heap = HeapOf(L);
    if (heap == nullptr)
        return false;
    heap->cap = cap;
    heap->limit = RunLimit(*heap);
    return true;
}

std::size_t LuaHeapHeld(lua_State* L)
{
    const LuaHeap* heap = HeapOf(L);
    return heap != nullptr ? heap->held : 0;
}

void BeginLuaHeapRun(lua_State* L)
{
    if (LuaHeap* heap = HeapOf(L)) {
        heap->limit = RunLimit(*heap);
        heap->refused = false;
    }
}

bool LuaHeapRefused(lua_State* L)
{
    const LuaHeap* heap = HeapOf(L);
    return heap != nullptr && heap->refused;
}

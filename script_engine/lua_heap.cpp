#include "script_engine/lua_heap.h"

#include <dlfcn.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

struct LuaHeap
{
    // The two fields every allocation reads, first and together.
    std::size_t held;       // bytes in Lua's blocks, this one not counted
    std::size_t limit;      // the bound of the current run, cap or a little above; never below held
    std::size_t cap;        // the bound set for the state
    std::size_t started;    // what the heap held when the current run began
    FinalCapQuery queryCap; // while the cap is provisional: what gives the real one
    bool refused;           // a growth was refused since the run began, by the cap or malloc
    std::jmp_buf* escape;   // set while another thread grows (GrowOtherThread)
    lua_Alloc original;
    void* originalData;
};

// A growth the heap cannot give: by the cap, or because malloc had no memory. While
// another thread grows, the refusal leaves at once for GrowOtherThread (nothing of Lua's
// has changed yet: the allocator is called before Lua updates anything), since Lua would
// raise it on that thread, where no protected call waits for it.
void* Refuse(LuaHeap* heap)
{
    heap->refused = true;
    if (heap->escape != nullptr)
        std::longjmp(*heap->escape, 1);
    return nullptr;
}

// Frees `block`, with the library's default allocator or the original.
template <bool libraryDefault> void Free(LuaHeap* heap, void* block, std::size_t size)
{
    if constexpr (libraryDefault)
        std::free(block);
    else
        heap->original(heap->originalData, block, size, 0);
}

// The last block, freed by lua_close: the count's own block goes with it.
template <bool libraryDefault>
[[gnu::noinline]] void* FreeLast(LuaHeap* heap, void* block, std::size_t size)
{
    Free<libraryDefault>(heap, block, size);
    heap->original(heap->originalData, heap, sizeof(LuaHeap), 0);
    return nullptr;
}

// A growth that malloc refused: the count goes back, and the heap is as full.
[[gnu::noinline]] void* Unreserve(LuaHeap* heap, std::size_t growth)
{
    heap->held -= growth;
    return Refuse(heap);
}

std::size_t RunLimit(const LuaHeap& heap)
{
    const std::size_t most = SIZE_MAX - maxSurplus; // no limit at all, as good as
    const std::size_t reserved =
        std::min(heap.started + runReserve, std::min(heap.cap, most) + maxSurplus);
    return std::max({heap.cap, reserved, heap.started + leastRoom});
}

// Whether a growth that the current limit refuses fits under the real cap, while the cap
// is provisional: the cap is read now, and the run's limit worked out again from it.
bool FitsUnderTheCapRead(LuaHeap* heap, std::size_t growth)
{
    if (heap->queryCap == nullptr)
        return false;
    const std::size_t cap = heap->queryCap(heap->held);
    if (cap == 0)
        return false;
    heap->queryCap = nullptr;
    heap->cap = std::max(heap->cap, cap);
    heap->limit = RunLimit(*heap);
    return growth <= heap->limit - heap->held;
}

// Counts the block's new size in, then resizes it. The count is updated before the call
// into the C library, so that only the heap and the growth are kept across that call. A
// new block is malloc's, as realloc would do with a null block, a few steps sooner.
template <bool libraryDefault>
[[gnu::noinline]] void* Resize(LuaHeap* heap, void* block, std::size_t oldSize, std::size_t newSize)
{
    const std::size_t growth = newSize - oldSize; // wraps round when shrinking
    heap->held += growth;
    void* result;
    if constexpr (libraryDefault)
        result = block == nullptr ? std::malloc(newSize) : std::realloc(block, newSize);
    else
        result = heap->original(heap->originalData, block, oldSize, newSize);
    if (result == nullptr) [[unlikely]]
        return Unreserve(heap, growth); // malloc's own refusal leaves the heap as full
    return result;
}

// Counts the block out, then frees it.
template <bool libraryDefault>
[[gnu::noinline]] void* FreeBlock(LuaHeap* heap, void* block, std::size_t size)
{
    if ((heap->held -= size) == 0) [[unlikely]]
        return FreeLast<libraryDefault>(heap, block, size);
    Free<libraryDefault>(heap, block, size);
    return nullptr;
}

// A growth beyond the run's limit: refused, unless the cap was provisional and the real
// one, read now, leaves room for it.
template <bool libraryDefault>
[[gnu::noinline]] void* GrowPastLimit(LuaHeap* heap, void* block, std::size_t oldSize,
                                      std::size_t newSize)
{
    if (!FitsUnderTheCapRead(heap, newSize - oldSize))
        return Refuse(heap);
    return Resize<libraryDefault>(heap, block, oldSize, newSize);
}

// Lua 5.1 gives an old size of 0 with a null block. Lua allocates or frees for nearly every
// string, table and closure it makes, so the common paths here are kept to a few
// instructions (a script's time depends on them): the rare ones (the last block, a growth
// past the limit, malloc's refusal) are functions of their own, and shrinking goes through
// always (Lua does not expect it to fail).
template <bool libraryDefault>
void* CountingAlloc(void* data, void* block, std::size_t oldSize, std::size_t newSize)
{
    LuaHeap* heap = static_cast<LuaHeap*>(data);
    if (newSize == 0)
        return FreeBlock<libraryDefault>(heap, block, oldSize);
    if (newSize > oldSize && newSize - oldSize > heap->limit - heap->held) [[unlikely]]
        return GrowPastLimit<libraryDefault>(heap, block, oldSize, newSize);
    return Resize<libraryDefault>(heap, block, oldSize, newSize);
}

// The library's only allocator, the one luaL_newstate installs, is realloc and free: the
// counter calls them (and malloc) itself then. Any other, as a test's, is called through its
// pointer.
bool IsLibraryDefault(lua_Alloc original)
{
    Dl_info allocator = {}, library = {};
    return dladdr(reinterpret_cast<void*>(original), &allocator) != 0 &&
           dladdr(reinterpret_cast<void*>(&lua_newstate), &library) != 0 &&
           allocator.dli_fbase == library.dli_fbase;
}

LuaHeap* HeapOf(lua_State* L)
{
    void* data = nullptr;
    const lua_Alloc alloc = lua_getallocf(L, &data);
    const bool counting = alloc == CountingAlloc<true> || alloc == CountingAlloc<false>;
    return counting ? static_cast<LuaHeap*>(data) : nullptr;
}

} // namespace

bool InstallLuaHeapCounter(lua_State* L, std::size_t cap, FinalCapQuery query)
{
    void* originalData = nullptr;
    const lua_Alloc original = lua_getallocf(L, &originalData);
    void* block = original(originalData, nullptr, 0, sizeof(LuaHeap));
    if (block == nullptr)
        return false;
    // Lua's own count, exact in bytes, of the blocks made before the wrapping.
    const std::size_t held = static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 +
                             static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
    LuaHeap* heap =
        new (block) LuaHeap{held, 0, cap, held, query, false, nullptr, original, originalData};
    heap->limit = RunLimit(*heap);
    lua_setallocf(L, IsLibraryDefault(original) ? CountingAlloc<true> : CountingAlloc<false>, heap);
    return true;
}

bool FixLuaHeapCap(lua_State* L, std::size_t cap)
{
    LuaHeap* heap = HeapOf(L);
    if (heap == nullptr)
        return false;
    heap->cap = cap;
    heap->queryCap = nullptr;
    heap->started = heap->held;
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
        heap->started = heap->held;
        heap->limit = RunLimit(*heap);
        heap->refused = false;
    }
}

bool LuaHeapRefused(lua_State* L)
{
    const LuaHeap* heap = HeapOf(L);
    return heap != nullptr && heap->refused;
}

bool GrowOtherThread(lua_State* L, void (*grow)(void* data), void* data)
{
    LuaHeap* heap = HeapOf(L);
    if (heap == nullptr) {
        grow(data);
        return true;
    }
    std::jmp_buf escape;
    if (setjmp(escape) != 0) {
        heap->escape = nullptr;
        return false;
    }
    heap->escape = &escape;
    grow(data);
    heap->escape = nullptr;
    return true;
}

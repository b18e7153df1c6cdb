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
    std::size_t held;    // bytes in Lua's blocks, this one not counted
    std::size_t limit;   // the bound of the current run, cap or a little above; never below held
    std::size_t cap;     // the bound set for the state
    std::size_t started; // what the heap held when the current run began
    LuaHeapCapReader readCap; // while the cap is provisional: what gives the real one
    bool refused;             // a growth was refused since the run began, by the cap or malloc
    std::jmp_buf* escape;     // set while another thread grows (GrowOtherThread)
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
template <bool libraryDefault> void* FreeLast(LuaHeap* heap, void* block, std::size_t size)
{
    Free<libraryDefault>(heap, block, size);
    heap->original(heap->originalData, heap, sizeof(LuaHeap), 0);
    return nullptr;
}

// A growth that malloc refused: the count goes back, and the heap is as full.
void* Unreserve(LuaHeap* heap, std::size_t growth)
{
    heap->held -= growth;
    return Refuse(heap);
}

// Lua 5.1 gives an old size of 0 with a null block. Freeing and growing are apart, each
// with what it needs to keep across its call into the C library, and the count is updated
// before that call, so that little but the result is needed after it.
template <bool libraryDefault>
[[gnu::noinline]] void* FreeBlock(LuaHeap* heap, void* block, std::size_t size)
{
    if ((heap->held -= size) == 0) [[unlikely]]
        return FreeLast<libraryDefault>(heap, block, size);
    Free<libraryDefault>(heap, block, size);
    return nullptr;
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
[[gnu::noinline]] bool FitsUnderTheCapRead(LuaHeap* heap, std::size_t growth)
{
    if (heap->readCap == nullptr)
        return false;
    const std::size_t cap = heap->readCap(heap->held);
    if (cap == 0)
        return false;
    heap->readCap = nullptr;
    heap->cap = std::max(heap->cap, cap);
    heap->limit = RunLimit(*heap);
    return growth <= heap->limit - heap->held;
}

// Shrinking goes through always: Lua does not expect it to fail.
template <bool libraryDefault>
[[gnu::noinline]] void* ResizeBlock(LuaHeap* heap, void* block, std::size_t oldSize,
                                    std::size_t newSize)
{
    const std::size_t growth = newSize - oldSize; // wraps round when shrinking
    if (newSize > oldSize && growth > heap->limit - heap->held &&
        !FitsUnderTheCapRead(heap, growth)) [[unlikely]]
        return Refuse(heap);
    heap->held += growth;
    void* result;
    if constexpr (libraryDefault)
        result = std::realloc(block, newSize);
    else
        result = heap->original(heap->originalData, block, oldSize, newSize);
    if (result == nullptr) [[unlikely]]
        return Unreserve(heap, growth); // malloc's own refusal leaves the heap as full
    return result;
}

template <bool libraryDefault>
void* CountingAlloc(void* data, void* block, std::size_t oldSize, std::size_t newSize)
{
    LuaHeap* heap = static_cast<LuaHeap*>(data);
    if (newSize == 0)
        return FreeBlock<libraryDefault>(heap, block, oldSize);
    return ResizeBlock<libraryDefault>(heap, block, oldSize, newSize);
}

// The library's only allocator, the one luaL_newstate installs, is realloc and free: the
// counter calls them itself then. Any other, as a test's, is called through its pointer.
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

bool CapLuaHeap(lua_State* L, std::size_t cap, LuaHeapCapReader reader)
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
        new (block) LuaHeap{held, 0, cap, held, reader, false, nullptr, original, originalData};
    heap->limit = RunLimit(*heap);
    lua_setallocf(L, IsLibraryDefault(original) ? CountingAlloc<true> : CountingAlloc<false>, heap);
    return true;
}

bool SetLuaHeapCap(lua_State* L, std::size_t cap)
{
    LuaHeap* heap = HeapOf(L);
    if (heap == nullptr)
        return false;
    heap->cap = cap;
    heap->readCap = nullptr;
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

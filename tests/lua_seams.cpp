#include "tests/lua_seams.h"

#include <dlfcn.h>

#include <cstdlib>

namespace seams {
namespace {

Counters counters;
bool failNewState = false;
std::function<void()> closeHook;
std::function<void()> newStateHook;
bool failableAllocator = false;
long failAt = 0;
bool failPersistently = false;
long growths = 0;

void* FailableAlloc(void*, void* block, size_t oldSize, size_t newSize)
{
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    if (newSize > oldSize && ++growths >= failAt && failAt != 0 &&
        (growths == failAt || failPersistently))
        return nullptr;
    return std::realloc(block, newSize);
}

template <class Fn> Fn Real(const char* name)
{
    // RTLD_NEXT searches only the objects after this one; a plain lookup could find the definition
    // below, which would then call itself for ever.
    void* sym = dlsym(RTLD_NEXT, name);
    if (sym == nullptr)
        std::abort();
    return reinterpret_cast<Fn>(sym);
}

} // namespace

Counters& Calls()
{
    return counters;
}

void Reset()
{
    counters = {};
    failNewState = false;
    closeHook = nullptr;
    newStateHook = nullptr;
    failableAllocator = false;
    failAt = 0;
    failPersistently = false;
}

void FailableAllocator(bool on)
{
    failableAllocator = on;
}

void FailAllocation(long n, bool persistent)
{
    failAt = n;
    failPersistently = persistent;
    growths = 0;
}

long Growths()
{
    return growths;
}

void FailNewState(bool fail)
{
    failNewState = fail;
}

void OnClose(std::function<void()> hook)
{
    closeHook = std::move(hook);
}

void OnNewState(std::function<void()> hook)
{
    newStateHook = std::move(hook);
}

} // namespace seams

extern "C" lua_State* luaL_newstate(void)
{
    static auto real = seams::Real<lua_State* (*)(void)>("luaL_newstate");
    ++seams::counters.newState;
    if (seams::newStateHook)
        seams::newStateHook();
    lua_State* L = seams::failNewState ? nullptr : real();
    // The library's allocator is realloc and free too: its blocks go to this one unchanged.
    if (L != nullptr && seams::failableAllocator)
        lua_setallocf(L, seams::FailableAlloc, nullptr);
    // Null after a refused creation.
    seams::counters.lastState = L;
    return L;
}

extern "C" void lua_close(lua_State* L)
{
    static auto real = seams::Real<void (*)(lua_State*)>("lua_close");
    ++seams::counters.close;
    if (seams::closeHook)
        seams::closeHook();
    real(L);
}

extern "C" int luaL_loadbuffer(lua_State* L, const char* buf, size_t len, const char* name)
{
    using Fn = int (*)(lua_State*, const char*, size_t, const char*);
    static auto real = seams::Real<Fn>("luaL_loadbuffer");
    ++seams::counters.load;
    seams::counters.lastBuffer = buf;
    seams::counters.lastLength = len;
    seams::counters.lastName = name;
    // The length is given because the chunk may hold zero bytes; unlike lastBuffer, the copy
    // outlives the caller's buffer.
    seams::counters.lastText.assign(buf, len);
    return real(L, buf, len, name);
}

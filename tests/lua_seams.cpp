#include "lua_seams.h"

#include <dlfcn.h>

#include <cstdlib>

namespace seams {
namespace {

Counters counters;
bool failNewState = false;
std::function<void()> closeHook;
std::function<void()> newStateHook;

template <class Fn> Fn Real(const char* name)
{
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
    seams::counters.lastState = seams::failNewState ? nullptr : real();
    return seams::counters.lastState;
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
    seams::counters.lastText.assign(buf, len);
    return real(L, buf, len, name);
}

// The checks in front of the library functions that grow a coroutine other than the running
// one: coroutine.resume (its arguments go onto the coroutine's stack), the functions
// coroutine.wrap makes, and debug.getinfo on another thread (the function and the lines it
// pushes there). Lua raises a refused allocation on the thread that allocates, and one that is
// not running has no protected call to catch it: the error would reach Lua's panic function
// and end the process. Here that growth is done first, where a refusal becomes Lua's ordinary
// memory error in the running code (lua_heap.h, GrowOtherThread).
#include "script_engine/lua_checks.h"

#include "script_engine/lua_heap.h"

#include <cstring>

namespace {

// Messages Lua makes on a coroutine outside any protected call: when it resumes one with
// the C stack full, and when one ends in an error raised while an error was handled.
const char* const threadMessages[] = {"C stack overflow", "error in error handling"};

struct StackGrowth
{
    lua_State* thread;
    int slots;
    bool room; // lua_checkstack's answer: false when the stack would pass Lua's limit
};

void GrowStack(void* data)
{
    StackGrowth* growth = static_cast<StackGrowth*>(data);
    growth->room = lua_checkstack(growth->thread, growth->slots) != 0;
}

// Runs `grow` on another thread (GrowOtherThread); a refusal of the heap is raised on L as
// Lua's own memory error, whose message the state made when it was created.
void GrowOrRaise(lua_State* L, void (*grow)(void* data), void* data)
{
    if (!GrowOtherThread(L, grow, data)) {
        lua_pushliteral(L, "not enough memory");
        lua_error(L);
    }
}

// Gives `thread` room for `slots` more values, as the library is about to ask, raising the
// memory error on L when the heap refuses. A thread the library would refuse anyway (too
// many values) is left to it.
void MakeRoom(lua_State* L, lua_State* thread, int slots)
{
    if (thread == L || slots <= 0)
        return;
    StackGrowth growth = {thread, slots, false};
    GrowOrRaise(L, GrowStack, &growth);
}

// A function made by coroutine.wrap: upvalue 1 its coroutine, as the library's has it,
// upvalue 2 the library's C function (a light userdata), which reads the coroutine from the
// same place and runs in this frame, upvalue 3 the list of thread messages, which keeps them
// alive.
int ResumeWrapped(lua_State* L)
{
    MakeRoom(L, lua_tothread(L, lua_upvalueindex(1)), lua_gettop(L));
    return reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(2)))(L);
}

struct FunctionAt
{
    lua_State* thread;
    lua_Debug* frame;
};

void PushFunctionAt(void* data)
{
    FunctionAt* at = static_cast<FunctionAt*>(data);
    lua_getinfo(at->thread, "f", at->frame);
}

} // namespace

std::span<const char* const> ThreadMessages()
{
    return threadMessages;
}

// coroutine.resume(co, ...): the arguments go onto co's stack.
int CheckedResume(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TTHREAD)
        MakeRoom(L, lua_tothread(L, 1), lua_gettop(L) - 1);
    return CallOriginal(L);
}

// coroutine.wrap(f): the library's function, with ResumeWrapped in its place.
int CheckedWrap(lua_State* L)
{
    CallOriginal(L);
    const lua_CFunction library = lua_tocfunction(L, -1);
    lua_getupvalue(L, -1, 1);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(library));
    lua_pushvalue(L, lua_upvalueindex(messagesUpvalue));
    lua_pushcclosure(L, ResumeWrapped, 3);
    return 1;
}

// The options 'L' and 'f' push what they give on the thread, and 'L' makes its table there.
// The library is asked without them, and they are added here as it would (activelines, then
// func), the function taken from the thread with its growth done as above, the lines made on
// the running thread.
int GetinfoOfOtherThread(lua_State* L, lua_State* thread, lua_CFunction getinfo)
{
    MakeRoom(L, thread, 2); // a function argument is moved there too
    const char* options = luaL_optstring(L, 3, "flnSu");
    const bool lines = std::strchr(options, 'L') != nullptr;
    const bool function = std::strchr(options, 'f') != nullptr;
    if (!lines && !function)
        return getinfo(L);
    lua_settop(L, 3);
    luaL_gsub(L, luaL_gsub(L, options, "L", ""), "f", "");
    lua_replace(L, 3);
    lua_settop(L, 3);
    getinfo(L);
    if (!lua_istable(L, -1))
        return 1;
    if (lua_isfunction(L, 2)) {
        lua_pushvalue(L, 2);
    } else {
        lua_Debug frame;
        lua_getstack(thread, static_cast<int>(lua_tointeger(L, 2)), &frame);
        FunctionAt at = {thread, &frame};
        GrowOrRaise(L, PushFunctionAt, &at);
        lua_xmove(thread, L, 1);
    }
    if (lines) {
        lua_Debug ar;
        lua_pushvalue(L, -1);
        lua_getinfo(L, ">L", &ar);
        lua_setfield(L, -3, "activelines");
    }
    if (function)
        lua_setfield(L, -2, "func");
    else
        lua_pop(L, 1);
    return 1; // the library's table, on top
}

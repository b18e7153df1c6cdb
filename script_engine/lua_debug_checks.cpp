// The checks in front of the debug library's functions that take more than a script could
// ever mean: options for C callers, the slots of C functions, the io library's private tables.
#include "script_engine/lua_checks.h"

#include <cstring>

namespace {

// The debug functions that take an optional thread first: the index of the argument
// before the others, and the state they are about.
struct ThreadArg
{
    int before;
    lua_State* L1;
};

ThreadArg ThreadOf(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TTHREAD)
        return {1, lua_tothread(L, 1)};
    return {0, L};
}

// Pushes the copy that stands for the value at `index` if that is one of the io library's
// private tables, or nothing (false).
bool PushCopyOf(lua_State* L, int index)
{
    lua_pushvalue(L, index);
    lua_rawget(L, lua_upvalueindex(copiesUpvalue));
    if (!lua_isnil(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

// Brings the copy on top up to date with the private table at `table`: the same keys, and
// the checked function wherever the table holds a replaced one.
void Sync(lua_State* L, int table)
{
    const int copy = lua_gettop(L);
    for (lua_pushnil(L); lua_next(L, copy) != 0; lua_pop(L, 1)) {
        lua_pushvalue(L, -2);
        lua_rawget(L, table);
        if (lua_isnil(L, -1)) {
            lua_pushvalue(L, -3);
            lua_pushnil(L);
            lua_rawset(L, copy); // an existing key: the traversal goes on
        }
        lua_pop(L, 1);
    }
    for (lua_pushnil(L); lua_next(L, table) != 0;) {
        lua_pushvalue(L, -1);
        lua_rawget(L, lua_upvalueindex(checksUpvalue));
        if (!lua_isnil(L, -1))
            lua_replace(L, -2);
        else
            lua_pop(L, 1);
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, copy);
    }
}

// The option '>' of debug.getinfo (the function is on the stack) is for C callers; from a
// script, with a level, Lua takes whatever is on top for it.
int GetinfoWithoutCallersOption(lua_State* L)
{
    const int whatArg = ThreadOf(L).before + 2;
    if (std::strchr(luaL_optstring(L, whatArg, ""), '>') != nullptr)
        return luaL_argerror(L, whatArg, "invalid option");
    return CallOriginal(L);
}

} // namespace

// debug.getinfo([thread,] f [, what]): the options checked and, on another thread, what the
// library would push there pushed here first (lua_threads.cpp).
int CheckedGetinfo(lua_State* L)
{
    const ThreadArg t = ThreadOf(L);
    if (t.L1 != L)
        return GetinfoOfOtherThread(L, t.L1, GetinfoWithoutCallersOption);
    return GetinfoWithoutCallersOption(L);
}

// debug.setlocal([thread,] level, local, value): the "locals" of a C function are its
// stack slots, which it trusts to hold what it put there.
int CheckedSetlocal(lua_State* L)
{
    const ThreadArg t = ThreadOf(L);
    const int level = luaL_checkint(L, t.before + 1);
    lua_Debug ar;
    if (!lua_getstack(t.L1, level, &ar))
        return luaL_argerror(L, t.before + 1, "level out of range");
    lua_getinfo(t.L1, "S", &ar);
    if (std::strcmp(ar.what, "C") == 0)
        return luaL_argerror(L, t.before + 1, "level of a C function");
    return CallOriginal(L);
}

// debug.getfenv(o): for an io function or file, a copy of its environment, the same for all
// that share it, as it is now: what a script changes in it, the library does not see.
int CheckedGetfenv(lua_State* L)
{
    luaL_checkany(L, 1);
    lua_settop(L, 1);
    CallOriginal(L);
    if (PushCopyOf(L, 2))
        Sync(L, 2);
    return 1;
}

// debug.setfenv(o, table): not for an io function or file.
int CheckedSetfenv(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_getfenv(L, 1);
    if (PushCopyOf(L, -1))
        return luaL_error(L, "'setfenv' cannot change the environment of the io library");
    lua_pop(L, 1);
    return CallOriginal(L);
}

// debug.setmetatable(o, table): the files' metatable only for a file, whose methods take
// any userdata that has it for one.
int CheckedSetmetatable(lua_State* L)
{
    const int type = lua_type(L, 2);
    luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    lua_settop(L, 2);
    luaL_getmetatable(L, LUA_FILEHANDLE);
    const bool filesMetatable = type == LUA_TTABLE && lua_rawequal(L, 2, 3);
    const bool isFile = lua_getmetatable(L, 1) != 0 && lua_rawequal(L, 3, 4);
    if (filesMetatable && lua_type(L, 1) == LUA_TUSERDATA && !isFile)
        return luaL_argerror(L, 2, "the files' metatable is for files only");
    lua_settop(L, 2);
    return CallOriginal(L);
}

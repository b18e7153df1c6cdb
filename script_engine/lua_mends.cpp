#include "script_engine/lua_mends.h"

#include <climits>
#include <cstring>
#include <initializer_list>

namespace {

// Runs the library's own function, upvalue 1, in the wrapper's place: on the same stack and
// frame, so that its argument errors name the function as the script called it, its errors
// carry the script's line, and the levels it counts start where the script called.
int CallOriginal(lua_State* L)
{
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// unpack(list [, i [, j]]): Lua counts j - i + 1 in an int, and a range wide enough to
// overflow it slips past the check on the stack's size.
int Unpack(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    const int first = luaL_optint(L, 2, 1);
    const int last = luaL_opt(L, luaL_checkint, 3, static_cast<int>(lua_objlen(L, 1)));
    if (first <= last) {
        const long long count = static_cast<long long>(last) - first + 1;
        if (count >= INT_MAX || !lua_checkstack(L, static_cast<int>(count)))
            return luaL_error(L, "too many results to unpack");
    }
    return CallOriginal(L);
}

const char* SetEnd(const char* p, const char* end)
{
    if (p < end && *p == '^')
        ++p;
    do { // the first character is in the set, even a ']'
        if (p >= end)
            return end;
        if (*p++ == '%' && p < end)
            ++p;
    } while (p < end && *p != ']');
    return p < end ? p + 1 : end;
}

const char* ClassEnd(const char* p, const char* end)
{
    if (*p == '%')
        return p + 2 < end ? p + 2 : end;
    if (*p == '[')
        return SetEnd(p + 1, end);
    return p + 1;
}

bool IsQuantifier(char c)
{
    return c == '?' || c == '*' || c == '+' || c == '-';
}

// The string functions that match patterns check their first two arguments, then the
// pattern's depth, before the library matches anything.
void CheckPattern(lua_State* L)
{
    luaL_checkstring(L, 1);
    std::size_t length = 0;
    const char* pattern = luaL_checklstring(L, 2, &length);
    // Each level takes a character at least: a shorter pattern needs no count.
    if (length > maxPatternDepth && PatternDepth(pattern, length) > maxPatternDepth)
        luaL_error(L, "pattern too complex");
}

int FindOrMatch(lua_State* L)
{
    if (!lua_toboolean(L, 4)) // string.find's plain search matches no pattern
        CheckPattern(L);
    return CallOriginal(L);
}

int GmatchOrGsub(lua_State* L)
{
    CheckPattern(L);
    return CallOriginal(L);
}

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

// debug.getinfo([thread,] f [, what]): the option '>' (the function is on the stack) is
// for C callers; from a script, with a level, Lua takes whatever is on top for it.
int GetInfo(lua_State* L)
{
    const int whatArg = lua_type(L, 1) == LUA_TTHREAD ? 3 : 2;
    if (std::strchr(luaL_optstring(L, whatArg, ""), '>') != nullptr)
        return luaL_argerror(L, whatArg, "invalid option");
    return CallOriginal(L);
}

// debug.setlocal([thread,] level, local, value): the "locals" of a C function are its
// stack slots, which it trusts to hold what it put there.
int SetLocal(lua_State* L)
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

// Upvalues 2 to 4 of the environment wrappers: the tables in which the io library keeps its
// default files and the close function of each kind of file. It reads them unchecked.
constexpr int ioTables = 3;

bool IsIoTable(lua_State* L, int index)
{
    for (int i = 0; i < ioTables; ++i)
        if (lua_rawequal(L, index, lua_upvalueindex(2 + i)))
            return true;
    return false;
}

// debug.getfenv(o): for an io function or file, a copy of its environment.
int GetFenv(lua_State* L)
{
    lua_settop(L, 1);
    CallOriginal(L);
    if (!IsIoTable(L, -1))
        return 1;
    lua_newtable(L);
    for (lua_pushnil(L); lua_next(L, -3) != 0;) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -4);
    }
    return 1;
}

// debug.setfenv(o, table): not for an io function or file.
int SetFenv(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_getfenv(L, 1);
    if (IsIoTable(L, -1))
        return luaL_error(L, "'setfenv' cannot change the environment of the io library");
    lua_pop(L, 1);
    return CallOriginal(L);
}

// debug.setmetatable(o, table): the files' metatable only for a file, whose methods take
// any userdata that has it for one.
int SetMetatable(lua_State* L)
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

// Replaces field `name` of the table at `table` with `wrapper`, which gets the field's
// function and the `extras` values on top of the stack as upvalues; the extras are popped.
void Wrap(lua_State* L, int table, const char* name, lua_CFunction wrapper, int extras = 0)
{
    lua_getfield(L, table, name);
    lua_insert(L, -1 - extras);
    lua_pushcclosure(L, wrapper, 1 + extras);
    lua_setfield(L, table, name);
}

// Pushes the io library's three tables: its functions' environment, the standard files'
// and popen's.
void PushIoTables(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "io");
    const int io = lua_gettop(L);
    for (const char* name : {"write", "stdout", "popen"}) {
        lua_getfield(L, io, name);
        lua_getfenv(L, -1);
        lua_replace(L, -2);
    }
    lua_remove(L, io);
}

} // namespace

int PatternDepth(const char* pattern, std::size_t length)
{
    const char* p = pattern;
    const char* const end = pattern + length;
    int depth = 0;
    while (p < end) {
        if (*p == '(' || *p == ')') {
            ++depth;
            ++p;
        } else if (*p == '%' && p + 1 < end && p[1] == 'b') {
            p += 4;
        } else if (*p == '%' && p + 1 < end && p[1] >= '0' && p[1] <= '9') {
            p += 2; // a back reference, matched without recursion
        } else if (*p == '%' && p + 1 < end && p[1] == 'f') {
            p = p + 2 < end && p[2] == '[' ? SetEnd(p + 3, end) : end;
        } else {
            p = ClassEnd(p, end);
            if (p < end && IsQuantifier(*p)) {
                ++depth;
                ++p;
            }
        }
    }
    return depth;
}

void MendLuaLibraries(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const int globals = top + 1;
    Wrap(L, globals, "unpack", Unpack);

    lua_getfield(L, globals, "string");
    const int string = top + 2;
    Wrap(L, string, "find", FindOrMatch);
    Wrap(L, string, "match", FindOrMatch);
    Wrap(L, string, "gmatch", GmatchOrGsub);
    Wrap(L, string, "gsub", GmatchOrGsub);

    lua_getfield(L, globals, "debug");
    const int debug = top + 3;
    Wrap(L, debug, "getinfo", GetInfo);
    Wrap(L, debug, "setlocal", SetLocal);
    Wrap(L, debug, "setmetatable", SetMetatable);
    PushIoTables(L);
    Wrap(L, debug, "getfenv", GetFenv, ioTables);
    PushIoTables(L);
    Wrap(L, debug, "setfenv", SetFenv, ioTables);
    lua_settop(L, top);
}

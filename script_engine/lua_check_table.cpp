#include "script_engine/lua_check_table.h"

#include "script_engine/lua_checks.h"

#include <cstdlib>
#include <string_view>

namespace {

// A row per library function a plain script could make crash the process. Aliases are not
// listed: the walk below finds every place the function is held.
const LuaCheck rows[] = {
    {"unpack", CheckedUnpack},
    {"string.find", CheckedFind},
    {"string.match", CheckedMatch},
    {"string.gmatch", CheckedGmatch},
    {"string.gsub", CheckedGsub},
    {"debug.getinfo", CheckedGetinfo},
    {"debug.setlocal", CheckedSetlocal},
    {"debug.getfenv", CheckedGetfenv},
    {"debug.setfenv", CheckedSetfenv},
    {"debug.setmetatable", CheckedSetmetatable},
    // The close functions of regular and popen files, handed out in copies of the io
    // environments.
    {"debug.getfenv(io.write).__close", CheckedClose},
    {"debug.getfenv(io.popen).__close", CheckedClose},
    // Those that grow another coroutine (lua_threads.cpp; debug.getinfo above is one).
    {"coroutine.resume", CheckedResume},
    {"coroutine.wrap", CheckedWrap},
};

// The io library's environments: its functions' (default files and the regular files'
// close), the standard files' and popen's. It reads the default files and calls the close
// functions from them without a check, and without a frame of their own.
const char* const privateTables[] = {
    "debug.getfenv(io.write)",
    "debug.getfenv(io.stdout)",
    "debug.getfenv(io.popen)",
};

constexpr std::string_view environmentOf = "debug.getfenv(";

[[noreturn]] void NamesNothing(lua_State* L, const char* path)
{
    luaL_error(L, "'%s' names nothing", path);
    std::abort(); // luaL_error does not return
}

// Pushes what `part` of `path` names.
void PushPart(lua_State* L, std::string_view part, const char* path)
{
    std::size_t at = 0;
    if (part.starts_with(environmentOf)) {
        const std::size_t close = part.rfind(')');
        if (close == std::string_view::npos)
            NamesNothing(L, path);
        const std::size_t inner = environmentOf.size();
        PushPart(L, part.substr(inner, close - inner), path);
        if (!lua_isfunction(L, -1) && !lua_isuserdata(L, -1))
            NamesNothing(L, path);
        lua_getfenv(L, -1);
        lua_remove(L, -2);
        if (close + 1 == part.size())
            return;
        if (part[close + 1] != '.')
            NamesNothing(L, path);
        at = close + 2;
    } else {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    }
    for (;;) {
        const std::size_t dot = part.find('.', at);
        const std::string_view name = part.substr(at, dot - at);
        if (!lua_istable(L, -1) || name.empty())
            NamesNothing(L, path);
        lua_pushlstring(L, name.data(), name.size());
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (lua_isnil(L, -1))
            NamesNothing(L, path);
        if (dot == std::string_view::npos)
            return;
        at = dot + 1;
    }
}

// The walk over everything a state holds, replacing the library's functions by the checked
// ones: `checks` maps the one to the other, `seen` holds what is not to be walked (again).
struct Walk
{
    lua_State* L;
    int checks;
    int seen;

    // Pushes the checked function for the value on top, or nothing (false).
    bool PushCheckOf(int index)
    {
        lua_pushvalue(L, index);
        lua_rawget(L, checks);
        if (!lua_isnil(L, -1))
            return true;
        lua_pop(L, 1);
        return false;
    }

    // Walks the value on top and pops it.
    void WalkAndPop()
    {
        Object(lua_gettop(L));
        lua_pop(L, 1);
    }

    void Table(int t)
    {
        for (lua_pushnil(L); lua_next(L, t) != 0;) {
            const int value = lua_gettop(L);
            if (PushCheckOf(value)) {
                lua_pushvalue(L, value - 1);
                lua_insert(L, -2);
                lua_rawset(L, t); // an existing key: the traversal goes on
            }
            Object(value - 1);
            Object(value);
            lua_pop(L, 1);
        }
    }

    void Upvalues(int f)
    {
        for (int n = 1; lua_getupvalue(L, f, n) != nullptr; ++n) {
            if (PushCheckOf(lua_gettop(L))) {
                lua_setupvalue(L, f, n);
                lua_pop(L, 1);
            } else {
                WalkAndPop();
            }
        }
    }

    void Object(int index)
    {
        const int type = lua_type(L, index);
        if (type != LUA_TTABLE && type != LUA_TFUNCTION && type != LUA_TUSERDATA &&
            type != LUA_TTHREAD)
            return;
        luaL_checkstack(L, 8, "tables nested too deeply");
        lua_pushvalue(L, index);
        lua_rawget(L, seen);
        const bool walked = lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (walked)
            return;
        lua_pushvalue(L, index);
        lua_pushboolean(L, 1);
        lua_rawset(L, seen);

        if (type == LUA_TTABLE)
            Table(index);
        if (type == LUA_TFUNCTION)
            Upvalues(index);
        if ((type == LUA_TTABLE || type == LUA_TUSERDATA) && lua_getmetatable(L, index))
            WalkAndPop();
        if (type != LUA_TTABLE) {
            lua_getfenv(L, index);
            WalkAndPop();
        }
    }
};

// Pushes the list of thread messages.
void PushMessages(lua_State* L)
{
    lua_newtable(L);
    int n = 0;
    for (const char* message : ThreadMessages()) {
        lua_pushstring(L, message);
        lua_rawseti(L, -2, ++n);
    }
}

// Pushes the table of copies: each private table -> the copy that debug.getfenv hands out
// for it.
void PushCopies(lua_State* L)
{
    lua_newtable(L);
    for (const char* table : privateTables) {
        PushNamedValue(L, table);
        if (!lua_istable(L, -1))
            luaL_error(L, "%s is not a table", table);
        lua_newtable(L);
        lua_rawset(L, -3);
    }
}

// Pushes the table of checks, each library function -> its checked function, whose
// upvalues are the library's function and the three tables, in the order of lua_checks.h.
void PushChecks(lua_State* L, int copies, int messages)
{
    lua_newtable(L);
    const int checks = lua_gettop(L);
    for (const LuaCheck& row : rows) {
        PushNamedValue(L, row.path);
        const int original = lua_gettop(L);
        if (!lua_iscfunction(L, original))
            luaL_error(L, "%s is not a C function", row.path);
        lua_pushvalue(L, original);
        lua_pushvalue(L, checks);
        lua_pushvalue(L, copies);
        lua_pushvalue(L, messages);
        lua_pushcclosure(L, row.check, messagesUpvalue);
        lua_getfenv(L, original);
        lua_setfenv(L, -2);
        lua_rawset(L, checks);
    }
}

// Marks the table at `t`, its keys and its values as not to be walked.
void MarkSeen(lua_State* L, int t, int seen)
{
    for (lua_pushnil(L); lua_next(L, t) != 0;) {
        lua_pushboolean(L, 1);
        lua_rawset(L, seen);
        lua_pushvalue(L, -1);
        lua_pushboolean(L, 1);
        lua_rawset(L, seen);
    }
    lua_pushvalue(L, t);
    lua_pushboolean(L, 1);
    lua_rawset(L, seen);
}

} // namespace

void PushNamedValue(lua_State* L, const char* path)
{
    luaL_checkstack(L, 4, path);
    PushPart(L, path, path);
}

std::span<const LuaCheck> LuaChecks()
{
    return rows;
}

std::span<const char* const> LuaPrivateTables()
{
    return privateTables;
}

void InstallLuaChecks(lua_State* L)
{
    const int top = lua_gettop(L);
    PushMessages(L);
    const int messages = top + 1;
    PushCopies(L);
    const int copies = top + 2;
    PushChecks(L, copies, messages);
    const int checks = top + 3;

    // Not walked: the table of checks, the checks (they hold the library's functions), and
    // the private tables and their copies (the library calls what they hold without a frame
    // of its own).
    lua_newtable(L);
    const int seen = top + 4;
    MarkSeen(L, checks, seen);
    MarkSeen(L, copies, seen);

    Walk walk{L, checks, seen};
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    walk.WalkAndPop();
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    walk.WalkAndPop();
    lua_pushliteral(L, "");
    lua_getmetatable(L, -1);
    walk.WalkAndPop();
    lua_pushthread(L);
    walk.WalkAndPop();
    lua_settop(L, top);
}

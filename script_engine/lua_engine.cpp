#include "lua_engine.h"

namespace {

// Argument given to every library opener, and the global cleared once they are all open.
const char* const openerArg = "tempLibAddFunc";

const lua_CFunction openers[] = {
    luaopen_base,   luaopen_io,   luaopen_table, luaopen_os,
    luaopen_string, luaopen_math, luaopen_debug, luaopen_package,
};

} // namespace

lua_State* CreateLuaState()
{
    lua_State* L = luaL_newstate();
    if (L == nullptr)
        return nullptr;
    for (lua_CFunction open : openers) {
        lua_pushcfunction(L, open);
        lua_pushstring(L, openerArg);
        lua_call(L, 1, 0);
    }
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, openerArg);
    return L;
}

bool ExecuteLuaString(lua_State* L, const std::string& text)
{
    return ExecuteLuaBuffer(L, text.c_str(), text.size());
}

bool ExecuteLuaBuffer(lua_State* L, const char* buf, std::size_t len)
{
    int top = lua_gettop(L);
    int status = luaL_loadbuffer(L, buf, len, nullptr);
    if (status == 0)
        status = lua_pcall(L, 0, LUA_MULTRET, 0);
    lua_pop(L, lua_gettop(L) - top);
    return status == 0;
}

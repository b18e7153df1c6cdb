// The checks shared by all, and those of the base and io libraries.
#include "script_engine/lua_checks.h"

#include <climits>

int CallOriginal(lua_State* L)
{
    // Only the debug library can put anything else there.
    const lua_CFunction original = lua_tocfunction(L, lua_upvalueindex(libraryUpvalue));
    if (original == nullptr)
        return luaL_error(L, "checked library function without its original");
    return original(L);
}

// unpack(list [, i [, j]]): Lua counts j - i + 1 in an int, and a range wide enough to
// overflow it slips past the check on the stack's size.
int CheckedUnpack(lua_State* L)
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

// __close(file) of the io environments, as a script finds it in their copies: the
// library's close functions take any file, even a closed one (closing a null FILE) or a
// standard one (closing C's stdout, whose later output is lost). Each closes the file as
// io.close does, by the close function of the file's own kind, once it is an open file.
int CheckedClose(lua_State* L)
{
    FILE** file = static_cast<FILE**>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    if (*file == nullptr)
        return luaL_error(L, "attempt to use a closed file");
    lua_getfenv(L, 1);
    lua_getfield(L, -1, "__close");
    const lua_CFunction own = lua_tocfunction(L, -1);
    lua_pop(L, 2);
    if (own == nullptr)
        return luaL_error(L, "file without a close function");
    return own(L);
}

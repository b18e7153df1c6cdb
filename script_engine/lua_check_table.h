// Checks at the boundary of Lua's standard library, put in front of the few functions that a
// plain script can make crash the process: each check refuses the call that would crash with
// an error, as Lua does for its other bad arguments, and hands every other call to the
// library's own function unchanged.
//
// The checked functions are listed in one table (lua_check_table.cpp). Preparing a state replaces
// each listed library function wherever the state holds it: every table reachable from the
// globals, the registry, the strings' metatable and the environments, metatables and
// upvalues of whatever those hold. So every alias (string.gfind of string.gmatch, the
// strings' methods, package.loaded) gets the one checked function, and keys that share a
// function in a plain state share the checked one.
#pragma once

#include <lua.hpp>

#include <span>

struct LuaCheck
{
    // Where the library's function is, in a state whose libraries are open, as
    // PushNamedValue reads it (and as Lua would read it as an expression).
    const char* path;
    // Checks a call and runs the library's function (upvalue 1) or refuses the call; its
    // other upvalues are tables (lua_checks.h). The check has the environment of the
    // function it replaces.
    lua_CFunction check;
};

// For tests: the functions replaced.
std::span<const LuaCheck> LuaChecks();

// For tests: where the tables are (as PushNamedValue reads it) that the library reads
// unchecked, reachable from a script only as environments: debug.getfenv gives a copy of them
// (one per table, brought up to date at each call, holding checked functions where they hold
// replaced ones), debug.setfenv does not change them, and the replacement leaves the
// library's own functions in them.
std::span<const char* const> LuaPrivateTables();

// Pushes the value at `path`: a global and fields under it, separated by dots
// ("string.find"), where "debug.getfenv(p)" stands for the environment of the function or
// userdata at p, and may be followed by fields of that ("debug.getfenv(io.write).__close").
// Each step is a raw lookup, so nothing of the state's own runs. A path that names nothing,
// or a nil, is an error raised in L. Declared here for tests.
void PushNamedValue(lua_State* L, const char* path);

// Replaces, in a state whose eight libraries are open, every function of LuaChecks(). The
// stack is left as found. An entry that names no C function is an error raised in L.
void InstallLuaChecks(lua_State* L);

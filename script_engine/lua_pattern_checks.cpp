// The checks in front of the string library's pattern matcher, which recurses in C once per
// quantified item and capture bracket of the pattern, with no limit of its own.
#include "script_engine/lua_checks.h"

#include <pthread.h>

#include <algorithm>

namespace {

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

// Patterns this deep run on any stack the program starts with, and need no measure of it.
constexpr int shallowPattern = 100;

// Refuses the pattern (argument 2) if the matcher could overflow the stack with it on the
// subject (argument 1), both already checked to be strings.
void CheckDepth(lua_State* L)
{
    std::size_t length = 0;
    const char* pattern = lua_tolstring(L, 2, &length);
    // Each level takes a character at least: a shorter pattern needs no count.
    if (length <= shallowPattern)
        return;
    const int depth = PatternDepth(pattern, length, lua_objlen(L, 1));
    if (depth > shallowPattern && depth > PatternDepthLimit())
        luaL_error(L, "pattern too complex");
}

// string.find(s, pattern [, init [, plain]]) and string.match(s, pattern [, init]): the
// arguments checked in the library's order first, so that its errors come first.
void CheckFindArgs(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    luaL_optinteger(L, 3, 1);
}

} // namespace

int CheckedFind(lua_State* L)
{
    CheckFindArgs(L);
    if (!lua_toboolean(L, 4)) // a plain search matches no pattern
        CheckDepth(L);
    return CallOriginal(L);
}

int CheckedMatch(lua_State* L)
{
    CheckFindArgs(L);
    CheckDepth(L);
    return CallOriginal(L);
}

int CheckedGmatch(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    CheckDepth(L);
    return CallOriginal(L);
}

// string.gsub(s, pattern, replacement [, n])
int CheckedGsub(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    const int type = lua_type(L, 3);
    luaL_optint(L, 4, 0);
    luaL_argcheck(L,
                  type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION ||
                      type == LUA_TTABLE,
                  3, "string/function/table expected");
    CheckDepth(L);
    return CallOriginal(L);
}

int PatternDepth(const char* pattern, std::size_t length, std::size_t subject)
{
    const char* p = pattern;
    const char* const end = pattern + length;
    int depth = 0;
    std::size_t optional = 0; // '?' items: a level only where one matches a character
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
                if (*p == '?' && optional < subject)
                    ++optional;
                else if (*p != '?')
                    ++depth;
                ++p;
            }
        }
    }
    return depth + static_cast<int>(optional);
}

int PatternDepthLimit()
{
    // The calling thread's stack, the main thread's as its stack limit lets it grow.
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    void* lowest = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_destroy(&attributes);
    const char here = 0;
    const std::ptrdiff_t room = &here - static_cast<const char*>(lowest);
    const std::ptrdiff_t usable = room - static_cast<std::ptrdiff_t>(matcherStackReserve);
    return static_cast<int>(
        std::clamp<std::ptrdiff_t>(usable / matcherBytesPerLevel, 0, std::ptrdiff_t{1} << 30));
}

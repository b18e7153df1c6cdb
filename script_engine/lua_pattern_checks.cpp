// The checks in front of the string library's pattern matcher, which recurses in C once per
// quantified item and capture bracket of the pattern, with no limit of its own.
#include "script_engine/lua_checks.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace {

// Where a set ends, `p` just past its '[', as the matcher reads it (`end` is where it stops
// reading the pattern); null where the matcher raises "malformed pattern (missing ']')".
const char* SetEnd(const char* p, const char* end)
{
    if (p < end && *p == '^')
        ++p;
    do { // the first character is in the set, even a ']'
        if (p >= end)
            return nullptr;
        if (*p++ == '%' && p < end)
            ++p;
    } while (p >= end || *p != ']');
    return p + 1;
}

// Where the single item at `p` ends; null where the matcher raises "malformed pattern".
const char* ClassEnd(const char* p, const char* end)
{
    if (*p == '%')
        return p + 1 < end ? p + 2 : nullptr;
    if (*p == '[')
        return SetEnd(p + 1, end);
    return p + 1;
}

// For the count of levels, a malformed item ends the pattern.
const char* OrEnd(const char* p, const char* end)
{
    return p != nullptr ? p : end;
}

bool IsQuantifier(char c)
{
    return c == '?' || c == '*' || c == '+' || c == '-';
}

// One item of a pattern, as the matcher reads it: both scanners below walk the pattern item
// by item with ReadItem, so that they read the same grammar.
struct PatternItem
{
    enum Kind
    {
        capture,         // '('
        positionCapture, // "()"
        captureEnd,      // ')'
        balance,         // "%bxy"
        backReference,   // "%1" to "%9" (and "%0")
        frontier,        // "%f[set]"
        single,          // a character, a class or a set, perhaps quantified
    } kind;
    const char* next;    // where the next item starts; null where the matcher raises
    char quantifier = 0; // of a single item: '*', '+', '-', '?', or none
};

// The item at `p`, before `end`.
PatternItem ReadItem(const char* p, const char* end)
{
    if (*p == '(')
        return p + 1 < end && p[1] == ')' ? PatternItem{PatternItem::positionCapture, p + 2}
                                          : PatternItem{PatternItem::capture, p + 1};
    if (*p == ')')
        return {PatternItem::captureEnd, p + 1};
    if (*p == '%' && p + 1 < end) {
        if (p[1] == 'b') // "unbalanced pattern" when the two characters are missing
            return {PatternItem::balance, end - p < 4 ? nullptr : p + 4};
        if (p[1] >= '0' && p[1] <= '9')
            return {PatternItem::backReference, p + 2};
        if (p[1] == 'f') // "missing '[' after '%f'", or a set not closed
            return {PatternItem::frontier,
                    p + 2 < end && p[2] == '[' ? SetEnd(p + 3, end) : nullptr};
    }
    const char* next = ClassEnd(p, end);
    if (next != nullptr && next < end && IsQuantifier(*next))
        return {PatternItem::single, next + 1, *next};
    return {PatternItem::single, next};
}

// Patterns this deep run on any stack the program starts with, and need no measure of it.
constexpr int shallowPattern = 100;

// Refuses the pattern at `pattern` if the matcher could overflow the stack with it, here and
// now, on the subject at `subject`, both strings. A pattern that can raise an error inside
// the matcher keeps back room for what the error runs at the matcher's deepest level.
void CheckDepth(lua_State* L, int subject, int pattern)
{
    std::size_t length = 0;
    const char* p = lua_tolstring(L, pattern, &length);
    // Each level takes a character at least: a shorter pattern needs no count.
    if (length <= shallowPattern)
        return;
    const int depth = PatternDepth(p, length, lua_objlen(L, subject));
    if (depth <= shallowPattern)
        return;
    if (depth > PatternDepthLimit(PatternMayRaise(p, length)))
        luaL_error(L, "pattern too complex");
}

void CheckDepth(lua_State* L)
{
    CheckDepth(L, 1, 2);
}

// The library's gmatch iterator, checked at each call, since the matcher runs wherever the
// iterator is called, however much deeper than where it was made. Upvalues 1 to 3 are the
// library's iterator's own (subject, pattern, position), which it reads and moves on as its
// own in this frame; upvalue 4 is that iterator's C function. No script can change a C
// function's upvalues, so they stay as CheckIterator set them.
int CheckedGmatchStep(lua_State* L)
{
    CheckDepth(L, lua_upvalueindex(1), lua_upvalueindex(2));
    return reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(4)))(L);
}

// Puts the checked iterator in place of the library's, on top.
void CheckIterator(lua_State* L)
{
    const int iterator = lua_gettop(L);
    const lua_CFunction step = lua_tocfunction(L, iterator);
    for (int n = 1; n <= 3; ++n)
        if (lua_getupvalue(L, iterator, n) == nullptr)
            luaL_error(L, "gmatch iterator of an unknown kind");
    lua_pushlightuserdata(L, reinterpret_cast<void*>(step));
    lua_pushcclosure(L, CheckedGmatchStep, 4);
    lua_replace(L, iterator);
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
    const bool shallow = lua_objlen(L, 2) <= shallowPattern;
    const int results = CallOriginal(L);
    if (!shallow && results == 1 && lua_iscfunction(L, -1))
        CheckIterator(L);
    return results;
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
        const PatternItem item = ReadItem(p, end);
        if (item.kind == PatternItem::capture || item.kind == PatternItem::captureEnd)
            depth += 1;
        else if (item.kind == PatternItem::positionCapture)
            depth += 2; // counted as its two brackets
        else if (item.quantifier == '?')
            optional += optional < subject ? 1 : 0;
        else if (item.quantifier != 0)
            depth += 1;
        p = OrEnd(item.next, end);
    }
    return depth + static_cast<int>(optional);
}

namespace {

// The captures the matcher has begun at a point of the pattern, whether each is closed.
struct Captures
{
    bool closed[LUA_MAXCAPTURES] = {};
    int level = 0;

    bool Open(bool position)
    {
        if (level == LUA_MAXCAPTURES)
            return false; // "too many captures"
        closed[level++] = position;
        return true;
    }

    bool Close()
    {
        for (int l = level - 1; l >= 0; --l)
            if (!closed[l])
                return closed[l] = true;
        return false; // "invalid pattern capture"
    }

    bool Refers(char digit) const
    {
        const int l = digit - '1';
        return l >= 0 && l < level && closed[l]; // or "invalid capture index"
    }
};

} // namespace

bool PatternMayRaise(const char* pattern, std::size_t length)
{
    const char* p = pattern;
    const char* const end = pattern + strnlen(pattern, length);
    Captures captures;
    while (p < end) {
        const PatternItem item = ReadItem(p, end);
        if (item.next == nullptr)
            return true;
        if (item.kind == PatternItem::capture || item.kind == PatternItem::positionCapture) {
            if (!captures.Open(item.kind == PatternItem::positionCapture))
                return true;
        } else if (item.kind == PatternItem::captureEnd) {
            if (!captures.Close())
                return true;
        } else if (item.kind == PatternItem::backReference) {
            if (!captures.Refers(p[1]))
                return true;
        }
        p = item.next;
    }
    return false;
}

namespace {

// What a pattern keeps back of the stack, as PatternDepthLimit tells; 0 where the bytes it
// needs were not measured.
std::size_t StackReserve(const LibraryStack& library, bool mayRaise)
{
    if (!mayRaise)
        return matcherStackReserve;
    constexpr std::size_t nestedCalls = LUAI_MAXCCALLS + (LUAI_MAXCCALLS >> 3);
    return library.bytesPerNestedCall == 0
               ? 0
               : matcherStackReserve + nestedCalls * library.bytesPerNestedCall;
}

} // namespace

int PatternDepthLimit(bool mayRaise)
{
    const LibraryStack& library = MeasuredLibraryStack();
    const std::size_t reserve = StackReserve(library, mayRaise);
    if (library.bytesPerLevel == 0 || reserve == 0)
        return 0;
    // The calling thread's stack, the main thread's as its stack limit lets it grow.
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    void* lowest = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_destroy(&attributes);
    // The frame's own address, not a local's: a sanitizer may keep locals on a stack of its
    // own beside the thread's.
    const char* const here = static_cast<const char*>(__builtin_frame_address(0));
    const std::ptrdiff_t room = here - static_cast<const char*>(lowest);
    const std::ptrdiff_t usable = room - static_cast<std::ptrdiff_t>(reserve);
    const auto perLevel = static_cast<std::ptrdiff_t>(library.bytesPerLevel); // signed division
    return static_cast<int>(
        std::clamp<std::ptrdiff_t>(usable / perLevel, 0, std::ptrdiff_t{1} << 30));
}

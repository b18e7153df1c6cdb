// The script engine: preparation, runs that keep the stack balanced, persistence, bytes.
#include "script_engine/lua_engine.h"
#include "tests/lua_seams.h"
#include "tests/lua_state.h"
#include "tests/stdout_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// Fetches a global as a string ("nil" when absent); pops what it pushes.
std::string GlobalAsString(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    std::string value = lua_isnil(L, -1) ? "nil" : luaL_typename(L, -1);
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
        value = lua_tostring(L, -1);
    lua_pop(L, 1);
    return value;
}

class Engine : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(L.get(), nullptr); }

    // Runs a text through the engine and checks that the stack comes back as it was.
    bool Run(const std::string& text)
    {
        const int before = lua_gettop(L.get());
        const bool ok = ExecuteLuaString(L.get(), text);
        EXPECT_EQ(lua_gettop(L.get()), before) << "stack moved by: " << text;
        return ok;
    }

    StatePtr L{CreateLuaState()};
};

TEST_F(Engine, PreparedStateHasExactlyTheEightLibraries)
{
    EXPECT_EQ(lua_gettop(L.get()), 0);
    EXPECT_EQ(GlobalAsString(L.get(), "tempLibAddFunc"), "nil");

    std::set<std::string> globals;
    lua_pushnil(L.get());
    while (lua_next(L.get(), LUA_GLOBALSINDEX) != 0) {
        globals.insert(lua_tostring(L.get(), -2));
        lua_pop(L.get(), 1);
    }
    const std::set<std::string> expected = {
        // base library
        "_G", "_VERSION", "assert", "collectgarbage", "coroutine", "dofile", "error", "gcinfo",
        "getfenv", "getmetatable", "ipairs", "load", "loadfile", "loadstring", "newproxy", "next",
        "pairs", "pcall", "print", "rawequal", "rawget", "rawset", "select", "setfenv",
        "setmetatable", "tonumber", "tostring", "type", "unpack", "xpcall",
        // the other seven, with the two globals the package library adds
        "io", "table", "os", "string", "math", "debug", "package", "module", "require"};
    EXPECT_EQ(globals, expected);
    EXPECT_EQ(lua_gettop(L.get()), 0);
}

struct PersistCase
{
    const char* name;
    std::vector<std::string> runs; // each run in turn; their results do not matter
    std::string check;             // a later run that must succeed
};

class EnginePersist : public Engine, public testing::WithParamInterface<PersistCase>
{
};

TEST_P(EnginePersist, LaterRunsSeeWhatEarlierRunsLeft)
{
    for (const std::string& text : GetParam().runs)
        Run(text);
    EXPECT_TRUE(Run(GetParam().check));
}

INSTANTIATE_TEST_SUITE_P(
    States, EnginePersist,
    testing::Values(PersistCase{"GlobalSeenByNextRun", {"answer = 42"}, "assert(answer == 42)"},
                    PersistCase{"OpenerArgumentKeptWhenScriptSetsIt",
                                {"tempLibAddFunc = 'mine'"},
                                "assert(tempLibAddFunc == 'mine')"},
                    PersistCase{
                        "RemovedPrintStaysRemoved", {"print = nil"}, "assert(print == nil)"},
                    PersistCase{"FailedRunKeepsWhatItDid",
                                {"before = 1 error('x') after = 2", "syntax error here ("},
                                "assert(before == 1 and after == nil)"},
                    PersistCase{"LoadedPackageStays",
                                {"package.loaded.mine = {v = 7}"},
                                "assert(require('mine').v == 7)"}),
    [](const testing::TestParamInfo<PersistCase>& info) { return info.param.name; });

TEST_F(Engine, PrintReachesStdoutInOrder)
{
    StdoutCapture out;
    EXPECT_TRUE(Run("print('a', 1, nil) io.write('b') print() io.stderr:write('')"));
    EXPECT_EQ(out.Text(), "a\t1\tnil\nb\n");
}

TEST_F(Engine, NonAsciiBytesReachLuaUnchanged)
{
    // "한글" in UTF-8, a Latin-1 byte and a NUL inside a literal, and a comment full of bytes.
    const std::string text = "-- \xED\x95\x9C\xEA\xB8\x80 \xFF\xFE\r\n"
                             "local s = '\xED\x95\x9C\xEA\xB8\x80\xE9\\0'\r\n"
                             "assert(#s == 8)\r\n"
                             "assert(s:byte(1) == 0xED and s:byte(6) == 0x80)\r\n"
                             "assert(s:byte(7) == 0xE9 and s:byte(8) == 0)\r\n";
    EXPECT_TRUE(Run(text));
}

TEST_F(Engine, OnlyTheGivenBytesRun)
{
    const char buffer[] = "ran = 'head'; ran = 'tail'";
    EXPECT_TRUE(ExecuteLuaBuffer(L.get(), buffer, 13)); // "ran = 'head';"
    EXPECT_EQ(GlobalAsString(L.get(), "ran"), "head");

    const char unterminated[] = {'x', '=', '1'}; // no zero after the last byte
    EXPECT_TRUE(ExecuteLuaBuffer(L.get(), unterminated, sizeof unterminated));
    EXPECT_EQ(GlobalAsString(L.get(), "x"), "1");
}

TEST_F(Engine, StringIsPassedWithoutCopy)
{
    seams::Reset();
    const std::string text = "y = 2";
    EXPECT_TRUE(Run(text));
    EXPECT_EQ(seams::Calls().load, 1);
    EXPECT_EQ(seams::Calls().lastBuffer, text.data());
    EXPECT_EQ(seams::Calls().lastLength, text.size());
    EXPECT_EQ(seams::Calls().lastName, nullptr);

    const std::string empty;
    EXPECT_TRUE(Run(empty)); // a valid pointer to an empty text, never null
    EXPECT_EQ(seams::Calls().lastBuffer, empty.data());
    EXPECT_NE(seams::Calls().lastBuffer, nullptr);
    EXPECT_EQ(seams::Calls().lastLength, 0u);
}

TEST(EngineWithoutState, CreateReturnsNullWhenLuaHasNoMemory)
{
    seams::Reset();
    seams::FailNewState(true);
    EXPECT_EQ(CreateLuaState(), nullptr);
    EXPECT_EQ(seams::Calls().newState, 1);
    seams::Reset();
}

} // namespace

// Runs one Lua file through the script engine, as a click runs the memo's text: a state
// from CreateLuaState, the whole file as one string through ExecuteLuaString. The
// reference command for it is the stock interpreter on the same file.
//
//   run_engine FILE      exit status 0 when the chunk loaded and ran without error
#include "script_engine/lua_engine.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: run_engine FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "run_engine: cannot read %s\n", argv[1]);
        return 2;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    lua_State* L = CreateLuaState();
    if (L == nullptr)
        return 1;
    const bool ok = ExecuteLuaString(L, text);
    lua_close(L);
    return ok ? 0 : 1;
}

// Scripts a user may throw at the scratchpad, with what a run of each must give. The engine
// suite runs every row; the rows where the window adds something of its own to try (memory
// it needs too, floating-point traps around the toolkit, a large text, output kept) also
// run through the window.
#pragma once

#include "tests/default_script.h"

#include <lua.hpp>

#include <ostream>
#include <string>
#include <vector>

struct ScriptCase
{
    const char* name;
    std::string text;
    bool result;                 // what ExecuteLuaString returns
    std::string printed;         // all the run writes to standard output, up to its failure if any
    bool throughWindow = false;  // also typed into the window and run by its button
    bool needsMemoryCap = false; // runs with the Lua heap capped at testHeapCap
};

// A row, as GoogleTest shows it beside a failure: by its name.
inline void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

// A precompiled chunk that prints "ran", made with lua_dump.
inline std::string DumpedChunk()
{
    lua_State* L = luaL_newstate();
    std::string bytes;
    luaL_openlibs(L);
    luaL_loadstring(L, "print('ran')");
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t n, void* out) {
            static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
            return 0;
        },
        &bytes);
    lua_close(L);
    return bytes;
}

// What `text` prints in a plain state of the library (luaL_newstate and luaL_openlibs, no
// engine), its print keeping the lines instead of writing them. A number made an integer
// beyond the integer's range, or NaN, is a conversion that C leaves undefined: the answer
// differs from machine to machine, and a run in the engine must give the library's own.
inline std::string LibraryPrints(const std::string& text)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "local lines = {} printed = lines function print(...) local line = {} "
                     "for i = 1, select('#', ...) do line[i] = tostring((select(i, ...))) end "
                     "lines[#lines + 1] = table.concat(line, '\\t') .. '\\n' end");
    if (luaL_loadbuffer(L, text.data(), text.size(), "=row") == 0)
        lua_pcall(L, 0, 0, 0);
    lua_settop(L, 0);
    luaL_dostring(L, "return table.concat(printed)");
    std::string printed = lua_tostring(L, -1);
    lua_close(L);
    return printed;
}

// `piece` over and over, cut to `size` bytes.
inline std::string RepeatedToSize(const std::string& piece, std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += piece;
    text.resize(size);
    return text;
}

inline std::string TenMegabyteText()
{
    std::string text = "n = 0\n";
    while (text.size() < 10'000'000)
        text += "n = n + 1\n";
    return text + "print(n)\n";
}

// `text` run with the collector stopped and the heap full of garbage left by caught memory
// errors; `co` a coroutine that has yielded once, `wrapped` a function made by
// coroutine.wrap, `args` sixty numbers, and the running thread's stack already grown for them
// (the collector is stopped first: a collection shrinks a stack larger than it needs).
inline std::string heapFullThen(const std::string& text)
{
    return "collectgarbage('stop') "
           "local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co) "
           "local wrapped = coroutine.wrap(function() end) "
           "local args = {} for i = 1, 60 do args[i] = i end "
           "local _ = select('#', unpack(args)) "
           "local function fill() local t = {} for j = 1, 1e10 do t[j] = {} end end "
           "for i = 1, 20 do pcall(fill) end " +
           text;
}

inline const std::vector<ScriptCase>& ScriptCases()
{
    // A proxy whose finaliser fails: the error meets whatever collection runs it.
    const std::string failingGc =
        "do local p = newproxy(true) getmetatable(p).__gc = function() error('in gc') end end ";
    const std::string hugeToInteger = "print(string.format('%d', 2^63), string.format('%d', "
                                      "-math.huge), math.floor(math.huge))";
    const std::string nanToInteger =
        "print(string.format('%d', 0/0), math.fmod(1, 0) ~= math.fmod(1, 0))";
    static const std::vector<ScriptCase> cases = {
        // Texts that run: whatever they return is dropped.
        {"Empty", "", true, ""},
        {"ManyResults", "return 1, 2, 3, 'four', {}, nil, 7", true, ""},
        {"ThousandResults",
         "return unpack((function() local t = {} for i = 1, 1000 do t[i] = i end return t end)())",
         true, ""},
        {"CrLfLines", "print(1)\r\nprint(2)\r\n", true, "1\n2\n"},
        {"DefaultScript", DefaultScriptText(), true, DefaultScriptOutput()},

        // Texts that do not load: nothing of them runs, not even the lines before the fault.
        {"SyntaxMissingOperand", "print('no') for i = do end", false, ""},
        {"SyntaxUnfinishedString", "print('no')\nprint('open", false, ""},
        {"SyntaxUnclosedLongComment", "print('no') --[[ never closed", false, ""},
        {"SyntaxStrayCharacter", "print('no') x = 1 @ 2", false, ""},
        {"SyntaxMalformedNumber", "print('no') x = 3x", false, ""},
        {"SyntaxTooDeeplyNested", "x = " + std::string(300, '(') + "1" + std::string(300, ')'),
         false, ""},
        {"SyntaxTooManyLocals",
         [] {
             std::string text = "local v1";
             for (int i = 2; i <= 250; ++i)
                 text += ", v" + std::to_string(i);
             return text;
         }(),
         false, ""},

        // Runtime errors with every kind of error object; what ran before them is kept.
        {"ErrorString", "print('before') error('boom')", false, "before\n", true},
        {"ErrorNumber", "print('before') error(42)", false, "before\n"},
        {"ErrorTable", "print('before') error({code = 1})", false, "before\n"},
        {"ErrorNil", "print('before') error(nil)", false, "before\n"},
        {"ErrorTrue", "print('before') error(true)", false, "before\n"},
        {"ErrorFalse", "print('before') error(false)", false, "before\n"},
        {"ErrorArithmeticOnNil", "print('before') local x = nil + 1", false, "before\n"},
        {"ErrorObjectWhoseTostringFails",
         "print('before') error(setmetatable({}, {__tostring = function() error('again') end}))",
         false, "before\n"},
        {"ErrorInsideTostring",
         "local t = setmetatable({}, {__tostring = function() error('in tostring') end}) "
         "print('before') print(t)",
         false, "before\n"},
        {"ErrorInsideCoroutine",
         "coroutine.wrap(function() print('inside') error('in coroutine') end)()", false,
         "inside\n"},
        {"ErrorCaughtByResume",
         "print(coroutine.resume(coroutine.create(function() error('kept', 0) end)))", true,
         "false\tkept\n"},
        {"ErrorCaughtByPcall", "print(pcall(error, 'caught')) print('went on')", true,
         "false\tcaught\nwent on\n"},
        {"ErrorInGcDuringRun", failingGc + "print('before') collectgarbage()", false, "before\n"},
        {"ErrorInGcAfterFailedRun", failingGc + "print('before') error('x')", false, "before\n"},

        // Recursion without end: Lua's stack, then the C stack, each stops with an error.
        {"DeepLuaRecursion", "print('before') local function f() return 1 + f() end f()", false,
         "before\n"},
        {"GsubRecursiveReplacement",
         "print('before') local function f(s) return (s:gsub('.', f)) end f('x')", false,
         "before\n"},
        {"RecursiveIndexFunction",
         "print('before') local t = setmetatable({}, {}) "
         "getmetatable(t).__index = function(t, k) return t[k] end local _ = t.x",
         false, "before\n"},
        {"RecursiveTostring",
         "print('before') local t; t = setmetatable({}, {__tostring = function() "
         "return tostring(t) end}) print(t)",
         false, "before\n"},
        {"RecursiveCoroutines", "print('before') local function f() coroutine.wrap(f)() end f()",
         false, "before\n"},

        // Memory without end: Lua's memory error, and the heap is given back.
        {"StringRepBeyondMemory", "print('before') local s = string.rep('x', 2^31 - 1)", false,
         "before\n", true, true},
        {"StringDoubledForever", "print('before') local s = 'x' while true do s = s .. s end",
         false, "before\n", true, true},
        {"TableGrownForever",
         "print('before') local t, i = {}, 1 while true do t[i] = i i = i + 1 end", false,
         "before\n", true, true},
        {"MemoryErrorCaughtByPcall", "print(pcall(string.rep, 'x', 2^31 - 1))", true,
         "false\tnot enough memory\n", true, true},

        // Floating point: IEEE results, whatever traps the caller has unmasked; a number
        // made an integer beyond the integer's range, or NaN, as the library makes it here.
        {"DivisionByZero", "print(1/0, -1/0, 0/0 ~= 0/0, 1 % 0 ~= 1 % 0)", true,
         "inf\t-inf\ttrue\ttrue\n", true},
        {"OverflowAndUnderflow", "print(2^1024, -2^1024, math.exp(1000), 2^-1080 == 0)", true,
         "inf\t-inf\tinf\ttrue\n", true},
        {"HugeToInteger", hugeToInteger, true, LibraryPrints(hugeToInteger), true},
        {"NanToInteger", nanToInteger, true, LibraryPrints(nanToInteger), true},
        // The count, made an integer, is the largest there is (2^31 - 1 on armhf: two
        // gigabytes asked for, which meet the cap) or one below 1 (the empty string).
        {"RepeatedHugeCount",
         "local ok, s = pcall(string.rep, 'x', math.huge) "
         "print(ok and s == '' or s == 'not enough memory')",
         true, "true\n", true, true},
        {"NanAsTableKey", "print('before') local t = {} t[0/0] = 1", false, "before\n"},

        // Large and odd texts.
        // Words of ten letters: one unbroken megabyte takes the box's word wrap about a
        // minute to lay out, which is the toolkit's matter and not what is tried here.
        {"OneMegabyteLine", "local s = '" + RepeatedToSize("abcdefghi ", 1 << 20) + "' print(#s)",
         true, "1048576\n", true},
        {"TenMegabyteText", TenMegabyteText(), true, "1000000\n", true},
        {"InvalidUtf8InString", "print('\xff\xfe\xc0\x80') -- \x80\x81", true, "\xff\xfe\xc0\x80\n",
         false},
        {"InvalidUtf8AsName", "print('no') \xff = 1", false, "", false},
        {"EscAsFirstByte", "\x1bprint('ran')", false, ""},
        {"PrecompiledChunk", DumpedChunk(), false, "", false},
        {"EscLaterInText", "print('\x1b[0m') -- \x1b", true, "\x1b[0m\n"},
        {"PrecompiledChunkLoadedByScript",
         "print(loadstring(string.dump(function() return 'dumped' end))())", true, "dumped\n"},

        // Calls that crash the Lua library itself unless checked at the boundary; through the
        // window too, where a crash would take the user's text with it.
        {"UnpackRangeOverflowingInt", "print(pcall(unpack, {}, 0, 2^31 - 1))", true,
         "false\ttoo many results to unpack\n", true},
        {"UnpackWholeIntRange", "print(pcall(unpack, {}, -2^31, 2^31 - 1))", true,
         "false\ttoo many results to unpack\n", true},
        {"PatternTooDeepForTheCStack",
         "print(pcall(string.find, string.rep('a', 1e6), string.rep('a?', 1e6)))", true,
         "false\tpattern too complex\n", true},
        {"GsubPatternTooDeep", "print(pcall(string.gsub, 'aaa', string.rep('a*', 2e5), ''))", true,
         "false\tpattern too complex\n", true},
        {"GmatchPatternTooDeep",
         "print(pcall(function() for _ in string.gmatch(string.rep('a', 2e5), "
         "string.rep('a-', 2e5)) do end end))",
         true, "false\t[string \"?\"]:1: pattern too complex\n", true},
        {"GetinfoFunctionOnStackOption", "print(pcall(debug.getinfo, 1, '>S'))", true,
         "false\tbad argument #2 to '?' (invalid option)\n", true},
        {"IoDefaultOutputRemovedFromEnvironment",
         "debug.getfenv(io.write)[2] = nil io.write('written\\n')", true, "written\n", true},
        {"IoEnvironmentReplaced",
         "print(pcall(debug.setfenv, io.write, {})) io.write('written\\n')", true,
         "false\t'setfenv' cannot change the environment of the io library\nwritten\n", true},
        {"FileCloseFunctionRemoved",
         "local f = io.tmpfile() debug.getfenv(f).__close = nil print(f:close())", true, "true\n",
         true},
        {"FilesMetatableOnAProxy",
         "print(pcall(debug.setmetatable, newproxy(), getmetatable(io.stdout)))", true,
         "false\tbad argument #2 to '?' (the files' metatable is for files only)\n", true},
        {"LocalOfACFunctionSet",
         "print(pcall(table.sort, {3, 2, 1}, function(a, b) debug.setlocal(2, 1, 5) return a < b "
         "end))",
         true, "false\t[string \"?\"]:1: bad argument #1 to 'setlocal' (level of a C function)\n",
         true},

        // Every way to a checked function is checked: aliases, method calls, optional
        // arguments, the close functions handed out in copies of the io environments.
        {"MatchWithTrueFourthArgument",
         "print(pcall(string.match, string.rep('a', 1e6), string.rep('a?', 1e6), 1, true))", true,
         "false\tpattern too complex\n", true},
        {"GfindPatternTooDeep",
         "print(pcall(string.gfind, string.rep('a', 1e6), string.rep('a?', 1e6)))", true,
         "false\tpattern too complex\n", true},
        {"GfindIsGmatchEverywhere",
         "print(string.gfind == string.gmatch, ('').gfind == string.gmatch, "
         "package.loaded.string.gfind == getmetatable('').__index.gmatch)",
         true, "true\ttrue\ttrue\n"},
        {"MethodCallPatternTooDeep",
         "local s = string.rep('a', 1e6) print(pcall(s.match, s, string.rep('a?', 1e6)))", true,
         "false\tpattern too complex\n"},
        {"CopiedCloseOnAClosedFile",
         "local f = io.tmpfile() f:close() print(pcall(debug.getfenv(io.write).__close, f))", true,
         "false\tattempt to use a closed file\n", true},
        {"CopiedPopenCloseOnAClosedFile",
         "local f = io.tmpfile() f:close() print(pcall(debug.getfenv(io.popen).__close, f))", true,
         "false\tattempt to use a closed file\n"},
        {"CopiedCloseOnStdout", "print(debug.getfenv(io.write).__close(io.stdout)) print('still')",
         true, "nil\tcannot close standard file\nstill\n", true},
        {"CopiedCloseOnAnOpenFile",
         "local f = io.tmpfile() print(debug.getfenv(io.write).__close(f), io.type(f))", true,
         "true\tclosed file\n"},
        {"GetfenvWithoutArgument", "print(pcall(function() return debug.getfenv() end))", true,
         "false\t[string \"?\"]:1: bad argument #1 to 'getfenv' (value expected)\n"},
        // Another coroutine grown with the heap full (the collector stopped, the heap filled
        // with garbage by caught memory errors): an ordinary memory error, never Lua's panic.
        {"ResumeWithManyArgumentsHeapFull",
         heapFullThen("print(pcall(coroutine.resume, co, unpack(args)))"), true,
         "false\tnot enough memory\n", true, true},
        {"WrappedCoroutineWithManyArgumentsHeapFull",
         heapFullThen("print(pcall(wrapped, unpack(args)))"), true, "false\tnot enough memory\n",
         true, true},
        {"GetinfoLinesOfAnotherCoroutineHeapFull",
         heapFullThen("print(pcall(debug.getinfo, co, 1, 'L'))"), true,
         "false\tnot enough memory\n", true, true},
        {"GetinfoOfAnotherCoroutineAsStock",
         "local co = coroutine.create(function() local x = 1\n coroutine.yield()\n end) "
         "coroutine.resume(co) local i = debug.getinfo(co, 1, 'SlnuLf') "
         "local lines = {} for l in pairs(i.activelines) do lines[#lines + 1] = l end "
         "table.sort(lines) print(i.currentline, i.what, table.concat(lines, ','), "
         "type(i.func), debug.getinfo(co, 1, 'f').func == i.func, debug.getinfo(co, 9, 'L'), "
         "debug.getinfo(co, i.func, 'L').activelines[2])",
         true, "2\tLua\t1,2,3\tfunction\ttrue\tnil\ttrue\n", true},
        {"WrappedCoroutineAsStock",
         "local f = coroutine.wrap(function(...) local n = select('#', ...) "
         "while true do n = select('#', coroutine.yield(n)) end end) "
         "print(f(unpack({}, 1, 100)), f(1, 2), pcall(coroutine.wrap(function() error('x', 0) "
         "end)))",
         true, "100\t2\tfalse\tx\n", true},

        // Standard output and files.
        {"CloseStdoutThenPrint", "print(io.stdout:close()) print('still')", true,
         "nil\tcannot close standard file\nstill\n", true},
        {"WriteToClosedFile", "print('before') local f = io.tmpfile() f:close() f:write('x')",
         false, "before\n"},
    };
    return cases;
}

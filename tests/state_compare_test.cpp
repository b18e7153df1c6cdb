// The prepared state against a plain one made the stock way: every value a script can reach
// from the globals, the registry and the strings' metatable (through keys, values,
// metatables, environments and upvalues, as the debug library shows them) has the same type
// and the same aliases. The few differences the checks make are listed below with their
// reasons; anything else is a fault.
#include "script_engine/lua_engine.h"
#include "tests/lua_state.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

// A line per path: the value's type (C or Lua for a function, the value itself for a
// string, number or boolean) and the first path, in breadth-first order with keys sorted,
// where the same object was found.
const char* const walker = R"(
    local getfenv, getmetatable, getupvalue, getinfo = debug.getfenv, debug.getmetatable,
        debug.getupvalue, debug.getinfo
    local type, tostring, pairs, sort = type, tostring, pairs, table.sort
    local seen, lines, queue = {}, {}, {}
    local function describe(v)
        local t = type(v)
        if t == 'function' then return 'function ' .. getinfo(v, 'S').what end
        if t == 'string' or t == 'number' or t == 'boolean' then return t .. ' ' .. tostring(v) end
        return t
    end
    local function visit(path, v)
        local line = path .. ' = ' .. describe(v)
        local t = type(v)
        if t == 'table' or t == 'function' or t == 'userdata' or t == 'thread' then
            if seen[v] then
                line = line .. ' at ' .. seen[v]
            else
                seen[v] = path
                queue[#queue + 1] = v
            end
        end
        lines[#lines + 1] = line
    end
    local function name(k)
        local t = type(k)
        if t == 'string' or t == 'number' or t == 'boolean' then return tostring(k) end
        return '[' .. (seen[k] or t) .. ']'
    end
    local function expand(v)
        local path, t = seen[v], type(v)
        if t == 'table' then
            local keys = {}
            for k in pairs(v) do keys[#keys + 1] = k end
            for _, k in ipairs(keys) do visit(path .. '{' .. name(k) .. '}', k) end
            sort(keys, function(a, b)
                if type(a) ~= type(b) then return type(a) < type(b) end
                return name(a) < name(b)
            end)
            for _, k in ipairs(keys) do visit(path .. '.' .. name(k), v[k]) end
        end
        if t == 'table' or t == 'userdata' then visit(path .. '<metatable>', getmetatable(v)) end
        if t == 'function' or t == 'userdata' or t == 'thread' then
            visit(path .. '<env>', getfenv(v))
        end
        if t == 'function' then
            for i = 1, 255 do
                local n, up = getupvalue(v, i)
                if n == nil then break end
                visit(path .. '<upvalue ' .. i .. '>', up)
            end
        end
    end
    visit('_G', _G)
    visit('registry', debug.getregistry())
    visit('strings<metatable>', getmetatable(''))
    local i = 1
    while queue[i] do expand(queue[i]) i = i + 1 end
    sort(lines)
    return table.concat(lines, '\n')
)";

std::set<std::string> Reachable(lua_State* L)
{
    EXPECT_EQ(luaL_loadstring(L, walker), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    std::set<std::string> lines;
    std::istringstream text(lua_tostring(L, -1));
    for (std::string line; std::getline(text, line);)
        lines.insert(line);
    lua_pop(L, 1);
    return lines;
}

struct Difference
{
    const char* path; // a Lua pattern
    const char* reason;
};

const Difference differences[] = {
    {"<upvalue %d>", "a checked function holds the library's function and the tables of checks, "
                     "copies and messages"},
};

bool Listed(lua_State* L, const std::string& line)
{
    for (const Difference& d : differences) {
        lua_getglobal(L, "string");
        lua_getfield(L, -1, "find");
        lua_pushstring(L, line.substr(0, line.find(" = ")).c_str());
        lua_pushstring(L, d.path);
        lua_call(L, 2, 1);
        const bool found = !lua_isnil(L, -1);
        lua_pop(L, 2);
        if (found)
            return true;
    }
    return false;
}

TEST(PreparedState, ReachesWhatAPlainStateReachesWithTheSameAliases)
{
    StatePtr ours(CreateLuaState());
    StatePtr plain(luaL_newstate());
    luaL_openlibs(plain.get());
    const std::set<std::string> checked = Reachable(ours.get());
    const std::set<std::string> stock = Reachable(plain.get());
    EXPECT_GT(stock.size(), 300u);

    std::string onlyOurs, onlyStock;
    for (const std::string& line : checked)
        if (!stock.count(line) && !Listed(plain.get(), line))
            onlyOurs += line + "\n";
    for (const std::string& line : stock)
        if (!checked.count(line) && !Listed(plain.get(), line))
            onlyStock += line + "\n";
    EXPECT_EQ(onlyOurs, "");
    EXPECT_EQ(onlyStock, "");
}

} // namespace

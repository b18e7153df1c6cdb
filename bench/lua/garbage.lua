-- Makes garbage on every run: tables, strings and closures that nothing keeps.
local rows = {}
for i = 1, 2000 do
  rows[i] = {id = i, name = "row" .. i, tag = string.rep("x", i % 40)}
end
local parts = {}
for i = 1, #rows, 7 do
  parts[#parts + 1] = rows[i].name .. "=" .. rows[i].tag
end
local joined = table.concat(parts, ";")
local counters = {}
for word in joined:gmatch("row(%d+)") do
  counters[#counters + 1] = function() return tonumber(word) end
end
return #joined + #counters

-- CPU-bound work for the engine figure: arithmetic loops, string building and table
-- churn, a few hundred milliseconds of pure Lua. Prints one checksum line.
local sum = 0
for i = 1, 3000000 do
  sum = (sum + i * 7) % 1000003
end

local words = {}
for i = 1, 200 do
  local parts = {}
  for j = 1, 200 do
    parts[#parts + 1] = string.format("%d:%d", i, j)
  end
  words[i] = table.concat(parts, ",")
end
local text = ""
for i = 1, 2000 do
  text = text .. string.char(65 + i % 26)
end
local found = 0
for i = 1, #words do
  for _ in string.gmatch(words[i], "(%d+):1%d") do
    found = found + 1
  end
end

local live = 0
for round = 1, 60 do
  local t = {}
  for i = 1, 5000 do
    t[i] = {i, tostring(i), x = i * 2}
  end
  table.sort(t, function(a, b) return a.x > b.x end)
  for i = 1, #t, 2 do
    t[i] = nil
  end
  for k, v in pairs(t) do
    live = live + v[1] % 3
  end
end

print(sum, #text, found, live)

local function f(...)
  local a, b = ...
  return select('#', ...), a, b, {...}, arg
end
print(f(nil, nil, 3))
print((f()))
local t = {f(1, 2)}
print(#t, os.time{year = 2000, month = 1, day = 1, hour = 0} ~= nil, os.date("!%Y", 0))

local V = {}
V.__index = V
V.__add = function(a, b) return setmetatable({x = a.x + b.x}, V) end
V.__tostring = function(v) return 'V(' .. v.x .. ')' end
V.__eq = function(a, b) return a.x == b.x end
V.__call = function(v, k) return v.x * k end
local a = setmetatable({x = 1}, V)
print(tostring(a + a), a == a, a(3), rawget(a, 'y'), getmetatable(a) == V)

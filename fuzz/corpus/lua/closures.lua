local function counter(n)
  return function() n = n + 1 return n end
end
local c = counter(10)
print(c(), c(), select('#', c(), c()))

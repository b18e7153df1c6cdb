local gen = coroutine.wrap(function(a)
  for i = 1, 3 do a = coroutine.yield(a + i) end
  return 'done'
end)
print(gen(1), gen(2), gen(3), gen(4))
local co = coroutine.create(function() error({}) end)
print(coroutine.resume(co), coroutine.status(co))

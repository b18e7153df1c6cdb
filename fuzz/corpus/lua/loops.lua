local sum = 0
for i = 10, 1, -2 do sum = sum + i end
local n = 0
while n < 5 do n = n + 1 end
repeat n = n - 1 until n == 0
for i = 1, 3 do if i == 2 then break end end
print(sum, n)

local t = {5, 3, 8, 1, n = 4, [10] = "ten"}
table.sort(t, function(a, b) return a > b end)
table.insert(t, 1, 0) table.insert(t, 9) print(table.remove(t), #t, table.concat(t, ","))
print(unpack({1, 2, 3})) print(next({}), type(next), table.maxn(t))
for i, v in ipairs(t) do t[i] = v * 2 end
for k, v in pairs(t) do print(k, v) end

print(1/0, -1/0, 0/0 ~= 0/0, 2^53 + 1, 7 % -3, -7 % 3, 1e308 * 10)
print(math.floor(-3.5), math.ceil(3.2), math.max(1, 9, 3), math.min(2), math.abs(-0))
print(tonumber("0x1F"), tonumber("  12  "), tonumber("z", 36), tonumber("1e"), tostring(1e100))
print(string.format("%d", 2^63), math.fmod(7, 3), math.modf(3.7), math.huge % 2)

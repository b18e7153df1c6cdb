local s = ("hello world from lua"):upper():rep(2, "")
print(s:find("WORLD", 1, true), s:match("(%a+)%s(%a+)"), s:gsub("%s", "_"))
print(string.format("%5.2f %d %q %s %x", 3.14159, 42, "a\nb", "s", 255))
for k, v in string.gmatch("a=1, b=2", "(%w+)=(%w+)") do print(k, v) end
print(("x"):byte(), string.char(72, 105), #"\0\1\2", ("abc"):sub(-2))

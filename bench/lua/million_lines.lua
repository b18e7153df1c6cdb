-- Prints 1,000,000 short lines.
for i = 1, 1000000 do
  print(i)
end

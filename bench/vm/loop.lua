-- A numeric loop of 20 million steps.
local sum = 0
for i = 1, 20000000 do
  sum = sum + i % 7
end
print(string.format("%d", sum))

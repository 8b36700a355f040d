-- Nested number loops: 4,000 by 5,000 steps of arithmetic on the counters.
local sum = 0
for i = 1, 4000 do
  for j = 1, 5000 do
    sum = sum + (i * j) % 13
  end
end
print(string.format("%d", sum))

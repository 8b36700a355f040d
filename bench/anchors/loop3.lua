-- Nested number loops written the way programs often write them: a body
-- that adds three terms, 4,000 by 5,000 steps.
local sum = 0
for i = 1, 4000 do
  for j = 1, 5000 do
    sum = sum + (i % 7) + j
  end
end
print(string.format("%d", sum))

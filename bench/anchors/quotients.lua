-- A quotient kept in a variable and tested, then weighed into a sum:
-- 8 million steps.
local sum = 0
for i = 1, 8000000 do
  local share = i / 7
  if share > 1000 then sum = sum + share * 0.5 else sum = sum - 1 end
end
print(string.format("%d", math.floor(sum)))

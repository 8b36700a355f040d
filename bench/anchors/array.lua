-- Array append and sum: 1,000,000 elements appended, summed by position
-- up to the array's length, 5 rounds.
local sum = 0
for round = 1, 5 do
  local a = {}
  for i = 1, 1000000 do
    a[#a + 1] = i * 2
  end
  for i = 1, #a do
    sum = sum + a[i]
  end
end
print(string.format("%d", sum))

-- A hash table built from arrays: 200,000 keys put into 16,384 buckets of
-- {key, value} pairs, then every key looked up 5 times by scanning its bucket.
local buckets, sum = {}, 0
for i = 1, 16384 do
  buckets[#buckets + 1] = {}
end
for i = 1, 200000 do
  local k = (i * 7919) % 1000003
  local b = buckets[k % 16384 + 1]
  b[#b + 1] = {k, i}
end
for round = 1, 5 do
  for i = 1, 200000 do
    local k = (i * 7919) % 1000003
    local b = buckets[k % 16384 + 1]
    for j = 1, #b do
      if b[j][1] == k then
        sum = sum + b[j][2]
        break
      end
    end
  end
end
print(string.format("%d", sum))

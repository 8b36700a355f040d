-- Linear search over 5,000 rows: 1,000 searches by value in a column array
-- and 1,000 searches with a predicate over the rows.
local function scan(a, v)
  for i = 1, #a do if a[i] == v then return i end end
  return 0
end
local function scanWith(a, f)
  for i = 1, #a do if f(a[i], i) then return i end end
  return 0
end
local codes, rows, x, sum = {}, {}, 42, 0
for i = 1, 5000 do
  x = (x * 16807) % 2147483647
  codes[#codes + 1] = x
  rows[#rows + 1] = {x, i}
end
for i = 1, 1000 do
  local k = codes[(i * 7919) % 5000 + 1]
  sum = sum + scan(codes, k)
  sum = sum + scanWith(rows, function(r) return r[1] == k end)
end
print(string.format("%d", sum))

-- Sort with a block: 200,000 pseudo-random numbers in descending order.
local a, x = {}, 7
for i = 1, 200000 do
  x = (x * 48271) % 2147483647
  a[#a + 1] = x
end
table.sort(a, function(p, q) return p > q end)
print(string.format("%d %d %d", a[1], a[1000], a[200000]))

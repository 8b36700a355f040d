-- Sort of 200,000 pseudo-random numbers with a comparison function.
local a, x = {}, 42
for i = 1, 200000 do
  x = (x * 16807) % 2147483647
  a[#a + 1] = x
end
table.sort(a, function(p, q) return p < q end)
print(string.format("%d %d %d", a[1], a[100000], a[200000]))

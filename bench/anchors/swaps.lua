-- Elements compared and swapped in place: the first 1,500 places of a
-- 3,000-element array put in order by selection.
local a, n, sum = {}, 3000, 0
for i = 1, n do a[#a + 1] = (i * 7919) % 10007 end
for i = 1, 1500 do
  for j = i + 1, n do
    if a[j] < a[i] then
      local t = a[i]
      a[i] = a[j]
      a[j] = t
    end
  end
end
for i = 1, 1500 do sum = sum + a[i] * i end
print(string.format("%d", sum))

-- A quicksort written by hand, as programs sort their own arrays: index
-- walks with while loops, swaps through a temporary, recursion into the
-- smaller part; 200,000 pseudo-random codes sorted three times.
local function quicksort(items, lo, hi)
  while lo < hi do
    local pivot = items[(lo + hi) // 2]
    local i, j = lo, hi
    while i <= j do
      while items[i] < pivot do i = i + 1 end
      while items[j] > pivot do j = j - 1 end
      if i <= j then
        local temp = items[i]
        items[i] = items[j]
        items[j] = temp
        i = i + 1
        j = j - 1
      end
    end
    if j - lo < hi - i then
      quicksort(items, lo, j)
      lo = i
    else
      quicksort(items, i, hi)
      hi = j
    end
  end
end

local seed, check = 11, 0
for round = 1, 3 do
  local items = {}
  for i = 1, 200000 do
    seed = (seed * 16807) % 2147483647
    items[#items + 1] = seed % 1000000
  end
  quicksort(items, 1, #items)
  for i = 2, #items do
    if items[i - 1] > items[i] then print("unsorted at", i) return end
  end
  check = check + items[1] + items[100000] + items[200000]
end
print(string.format("%d", check))

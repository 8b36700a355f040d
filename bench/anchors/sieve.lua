-- A sieve of logical flags: the primes below 1,000,000 counted five times,
-- each pass filling the array afresh and striking multiples in place.
local max, count = 1000000, 0
for round = 1, 5 do
  local flags = {}
  for i = 1, max do flags[i] = true end
  flags[1] = false
  for i = 2, max do
    if flags[i] then
      count = count + 1
      for j = i * i, max, i do flags[j] = false end
    end
  end
end
print(string.format("%d", count))

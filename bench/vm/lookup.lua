-- String-keyed look-ups: 5,000 keys in a table, read 200 times each.
local o = { seed = 0 }
for i = 1, 5000 do
  o["k" .. i] = i
end
local sum = 0
for round = 1, 200 do
  for i = 1, 5000 do
    sum = sum + o["k" .. i]
  end
end
print(string.format("%d", sum))

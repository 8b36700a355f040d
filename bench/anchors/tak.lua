-- Calls: the three-argument recursive Tak function, asked for a row of
-- argument triples; every call passes three values and returns one.
local function tak(x, y, z)
  if y >= x then return z end
  return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
end

local sum = 0
for round = 1, 150 do sum = sum + tak(18 + round % 3, 12, 6) end
print(string.format("%d", sum))

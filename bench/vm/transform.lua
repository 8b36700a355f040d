-- TRANSFORM of a million numbers through a European money picture: the
-- number with two decimals, a point between thousands and a decimal comma,
-- right-aligned in 14 columns.
local function money(x)
  local whole, frac = string.format("%.2f", x):match("^(%d+)%.(%d+)$")
  local grouped = whole:reverse():gsub("(%d%d%d)", "%1."):reverse()
  if grouped:sub(1, 1) == "." then grouped = grouped:sub(2) end
  return string.format("%14s", grouped .. "," .. frac)
end
local n = 0
for i = 1, 1000000 do
  local c = money(i * 1.25)
  n = n + string.byte(c, i % 14 + 1)
end
print(n)

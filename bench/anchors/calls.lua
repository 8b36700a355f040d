-- A function of two arguments called in a loop, its answer summed: 5 million
-- calls.
local function scaled(base, extra) return base * 2 + extra end

local sum = 0
for i = 1, 5000000 do sum = sum + scaled(i, i % 5) end
print(string.format("%d", sum))

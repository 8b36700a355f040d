-- Texts taken from a list and tested against a constant and by their length,
-- joined with .Or.: 5 million steps.
local count, words = 0, {"alpha", "beta", "gamma", "delta"}
for i = 1, 5000000 do
  local word = words[(i % 4) + 1]
  if word == "gamma" or #word == 4 then count = count + 1 end
end
print(string.format("%d", count))

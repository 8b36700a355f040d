-- A DO CASE on a computed kind, each case changing a sum its own way:
-- 8 million steps.
local sum = 0
for i = 1, 8000000 do
  local kind = i % 5
  if kind == 0 then sum = sum + 3
  elseif kind == 1 then sum = sum + 5
  elseif kind == 2 then sum = sum - 2
  else sum = sum + 1 end
end
print(string.format("%d", sum))

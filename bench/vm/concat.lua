-- String building by concatenation: 20,000 strings of 100 pieces each.
-- Two joins per step, as the morlac program evaluates c + "ab" + j.
local c
for i = 1, 20000 do
  c = ""
  for j = 1, 100 do
    c = (c .. "ab") .. j
  end
end
print(c)

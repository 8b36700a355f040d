-- SUBSTR and AT over a 10 MB text: a million short cuts searched for a
-- letter, then 200 searches of the whole text for needles it lacks.
local text = string.rep("abcdefghij", 1000000)
local n = 0
for i = 1, 1000000 do
  local s = (i * 7919) % 9999990 + 1
  local c = string.sub(text, s, s + 7)
  n = n + (string.find(c, "j", 1, true) or 0) + string.byte(c)
end
for i = 1, 200 do
  n = n + (string.find(text, "jab" .. i, 1, true) or 0) + (string.find(text, "ghij", 1, true) or 0)
end
print(n)

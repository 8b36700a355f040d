-- STRTRAN over a 10 MB text: ten full replacements that grow, shrink and
-- keep its length.
local text = string.rep("abcdefghij", 1000000)
local n = 0
for i = 1, 10 do
  local c = string.gsub(text, "ab", "xyz")
  n = n + #c
  c = string.gsub(c, "xyzc", "Q")
  n = n + #c + (string.find(c, "Q", 1, true) or 0)
  c = string.gsub(c, "j", "J")
  n = n + #c
end
print(n)

-- One long text built by appending: 20 texts of 100,000 pieces each, as a
-- report or a document is written out piece by piece. Lua's own way to build
-- a long string is a table of pieces joined once.
local len = 0
for i = 1, 20 do
  local parts = {}
  for j = 1, 100000 do
    parts[#parts + 1] = "<td>"
  end
  len = len + #table.concat(parts)
end
print(string.format("%d", len))

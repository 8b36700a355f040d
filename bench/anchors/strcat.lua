-- String building: 2,000 texts of 500 pieces each, appended one at a time.
local len = 0
for i = 1, 2000 do
  local c = ""
  for j = 1, 500 do
    c = c .. "piece"
  end
  len = len + #c
end
print(string.format("%d", len))

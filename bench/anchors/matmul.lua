-- Matrices as arrays of rows: two 140 x 140 matrices multiplied with the
-- triple loop a[i][k] * b[k][j], the sum kept in the result's element.
local function newMatrix(size, mul, mod)
  local rows = {}
  for i = 1, size do
    local row = {}
    for j = 1, size do row[#row + 1] = (i * mul + j) % mod end
    rows[#rows + 1] = row
  end
  return rows
end

local function multiply(a, b)
  local size, c = #a, {}
  for i = 1, size do
    local row = {}
    for j = 1, size do row[j] = 0 end
    c[#c + 1] = row
  end
  for i = 1, size do
    for j = 1, size do
      for k = 1, size do
        c[i][j] = c[i][j] + a[i][k] * b[k][j]
      end
    end
  end
  return c
end

local a, b = newMatrix(140, 3, 7), newMatrix(140, 5, 11)
local c = multiply(a, b)
c = multiply(c, b)
local sum = 0
for i = 1, #c do for j = 1, #c[i] do sum = sum + c[i][j] % 1000 end end
print(string.format("%d", sum))

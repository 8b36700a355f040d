-- A sales report over items held in memory: the items sorted by region and
-- product, a line per product with its quantity and value, a subtotal at
-- each change of region, and a grand total; the lines kept as texts.
local function items(count)
  local regions = {"Norte", "Nordeste", "Centro-Oeste", "Sudeste", "Sul"}
  local out, seed = {}, 9
  for i = 1, count do
    seed = (seed * 16807) % 2147483647
    out[#out + 1] = {regions[seed % 5 + 1], "P" .. string.format("%04d", seed % 300), seed % 50 + 1, (seed % 9000) / 100}
  end
  return out
end

local function report(its)
  local lines, total, i = {}, 0, 1
  table.sort(its, function(x, y) return x[1] < y[1] or (x[1] == y[1] and x[2] < y[2]) end)
  while i <= #its do
    local region = its[i][1]
    local regQty, regValue = 0, 0
    lines[#lines + 1] = "Regiao: " .. region
    while i <= #its and its[i][1] == region do
      local product = its[i][2]
      local qty, value = 0, 0
      while i <= #its and its[i][1] == region and its[i][2] == product do
        qty = qty + its[i][3]
        value = value + its[i][3] * its[i][4]
        i = i + 1
      end
      lines[#lines + 1] = "  " .. string.format("%-8s", product) .. string.format("%8d", qty) .. string.format("%14.2f", value)
      regQty = regQty + qty
      regValue = regValue + value
    end
    lines[#lines + 1] = "  Subtotal " .. string.format("%-14s", region) .. string.format("%8d", regQty) .. string.format("%14.2f", regValue)
    total = total + regValue
  end
  lines[#lines + 1] = "Total geral" .. string.format("%16.2f", total)
  return lines
end

local lines, chars
chars = 0
for round = 1, 3 do
  lines = report(items(40000))
  for i = 1, #lines do chars = chars + #lines[i] end
end
print(#lines .. " " .. chars .. " " .. lines[#lines])

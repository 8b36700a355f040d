-- Functions handed to array helpers, as order processing writes them:
-- each order finds its customer with a scan and a closure, an each-loop
-- totals the open balances, a sort ranks the customers by balance.
local function scan(array, test)
  for i = 1, #array do if test(array[i]) then return i end end
  return 0
end

local function each(array, fn)
  for i = 1, #array do fn(array[i], i) end
end

local cust, orders, seed, check = {}, {}, 5, 0
for i = 1, 400 do
  cust[#cust + 1] = {string.format("%06d", i), "Cliente " .. string.format("%06d", i), 0, i % 4 == 0}
end
for i = 1, 3000 do
  seed = (seed * 16807) % 2147483647
  orders[#orders + 1] = {string.format("%06d", seed % 400 + 1), seed % 1000}
end
for round = 1, 20 do
  for i = 1, #orders do
    local code = orders[i][1]
    local pos = scan(cust, function(c) return c[1] == code end)
    if pos > 0 then cust[pos][3] = cust[pos][3] + orders[i][2] end
  end
  local open = 0
  each(cust, function(c) open = open + (c[4] and 0 or c[3]) end)
  table.sort(cust, function(x, y) return x[3] > y[3] or (x[3] == y[3] and x[1] < y[1]) end)
  check = check + open + tonumber(cust[1][1])
end
print(string.format("%d", check))

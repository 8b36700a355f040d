-- Records as objects filtered on two fields, the product of two fields summed
-- over those that pass: 1,000 records, each visited 6,000 times.
local Item = {}
Item.__index = Item
function Item.new(qty, price) return setmetatable({nQty = qty, nPrice = price}, Item) end

local items = {}
for i = 1, 1000 do items[#items + 1] = Item.new(i % 17, i % 101) end
local total = 0
for round = 1, 6000 do
  for i = 1, #items do
    local item = items[i]
    if item.nQty > 8 and item.nPrice < 50 then
      total = total + item.nQty * item.nPrice
    end
  end
end
print(string.format("%d", total))

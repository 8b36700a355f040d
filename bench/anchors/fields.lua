-- Records as objects, and a loop that tests and sums their fields: 1,000
-- records, each visited 5,000 times, through a method call that decides.
local Item = {}
Item.__index = Item
function Item.new(qty, price) return setmetatable({nQty = qty, nPrice = price}, Item) end
function Item:total() return self.nQty * self.nPrice end

local items = {}
for i = 1, 1000 do items[#items + 1] = Item.new(i % 17, i % 101) end
local sum = 0
for round = 1, 5000 do
  for i = 1, #items do
    local item = items[i]
    if item.nQty > 8 then
      sum = sum + item:total()
    else
      sum = sum + item.nPrice
    end
  end
end
print(string.format("%d", sum))

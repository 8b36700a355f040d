-- A bill of materials exploded by a recursive function of three arguments
-- (the structure, an item, the quantity wanted): 9 levels of items, each
-- made of three items of the level below and a labour cost; every product
-- of the top level exploded for a row of order quantities.
local ITEM_COST, ITEM_COMPONENTS = 1, 2
local COMP_ITEM, COMP_QTY = 1, 2

local function explode(bom, item, qty)
  local entry = bom[item]
  local total = qty * entry[ITEM_COST]
  for i = 1, #entry[ITEM_COMPONENTS] do
    local comp = entry[ITEM_COMPONENTS][i]
    total = total + explode(bom, comp[COMP_ITEM], qty * comp[COMP_QTY])
  end
  return total
end

local bom = {}
-- Level 9 holds raw materials; each item of a level above is made of
-- three items of the level below it.
for level = 1, 9 do
  for item = 1, 20 do
    local comps = {}
    if level < 9 then
      local nextLevel = level * 20
      for i = 0, 2 do
        comps[#comps + 1] = {nextLevel + (item + i * 7) % 20 + 1, 1 + (item + i) % 3}
      end
    end
    bom[#bom + 1] = {(item * level) % 11 + 1, comps}
  end
end
local sum = 0
for order = 1, 20 do
  for first = 1, 20 do
    sum = (sum + explode(bom, first, order)) % 1000000007
  end
end
print(string.format("%d", sum))

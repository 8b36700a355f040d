-- A binary search tree of nodes held as arrays {key, left, right}, built,
-- searched and walked by recursive functions: 50,000 pseudo-random keys
-- inserted, each looked up, the tree walked in order and its height taken,
-- two rounds.
local KEY, LEFT, RIGHT = 1, 2, 3

local function insert(node, key)
  if node == nil then return {key, nil, nil} end
  if key < node[KEY] then
    node[LEFT] = insert(node[LEFT], key)
  elseif key > node[KEY] then
    node[RIGHT] = insert(node[RIGHT], key)
  end
  return node
end

local function find(node, key)
  while node ~= nil do
    if key == node[KEY] then
      return true
    elseif key < node[KEY] then
      node = node[LEFT]
    else
      node = node[RIGHT]
    end
  end
  return false
end

-- Adds the keys in order, each weighted by its place, so the order counts.
local function walk(node, total)
  if node ~= nil then
    walk(node[LEFT], total)
    total[1] = total[1] + 1
    total[2] = (total[2] + node[KEY] * (total[1] % 7)) % 1000000007
    walk(node[RIGHT], total)
  end
  return nil
end

local function height(node)
  if node == nil then return 0 end
  local left = height(node[LEFT])
  local right = height(node[RIGHT])
  return 1 + math.max(left, right)
end

local sum = 0
for round = 1, 2 do
  local root = nil
  local seed = round
  for i = 1, 50000 do
    seed = (seed * 16807) % 2147483647
    root = insert(root, seed % 1000000)
  end
  local found = 0
  seed = round
  for i = 1, 50000 do
    seed = (seed * 16807) % 2147483647
    if find(root, (seed + i % 2) % 1000000) then found = found + 1 end
  end
  local total = {0, 0}
  walk(root, total)
  sum = sum + found + total[1] + total[2] + height(root)
end
print(string.format("%d", sum))

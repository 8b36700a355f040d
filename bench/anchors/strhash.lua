-- A hash table kept in parallel key and value arrays, as programs keep one:
-- 50,000 keys made with a zero-padded format, hashed byte by byte through
-- string.byte(string.sub()), put into 131,072 slots by linear probing, then
-- every key looked up 4 times.
local SLOTS = 131072

local function hashOf(key)
  local hash = 0
  for n = 1, #key do
    hash = (hash * 31 + string.byte(string.sub(key, n, n))) % SLOTS
  end
  return hash + 1
end

local keys, values = {}, {}
local sum = 0
for i = 1, 50000 do
  local key = "K" .. string.format("%08d", i * 37)
  local at = hashOf(key)
  while keys[at] ~= nil do at = at % SLOTS + 1 end
  keys[at] = key
  values[at] = i
end
for round = 1, 4 do
  for i = 1, 50000 do
    local key = "K" .. string.format("%08d", i * 37)
    local at = hashOf(key)
    while keys[at] ~= key do at = at % SLOTS + 1 end
    sum = sum + values[at]
  end
end
print(string.format("%d", sum))

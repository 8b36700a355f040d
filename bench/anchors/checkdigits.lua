-- Check digits of account numbers: the digits of each number, read one at
-- a time with tonumber(s:sub()), are weighted modulo 11 for two check
-- digits; each number is then checked again from its full text.
local function checkDigits(base)
  local sum, len = 0, #base
  for i = 1, len do
    sum = sum + tonumber(base:sub(i, i)) * (len + 2 - i)
  end
  local first = 11 - sum % 11
  if first >= 10 then first = 0 end
  sum = first * 2
  for i = 1, len do
    sum = sum + tonumber(base:sub(i, i)) * (len + 3 - i)
  end
  local second = 11 - sum % 11
  if second >= 10 then second = 0 end
  return tostring(first) .. tostring(second)
end

local valid, total, number = 0, 0
for account = 1, 80000 do
  local base = string.format("%09d", (account * 7919) % 1000000000)
  number = base .. checkDigits(base)
  if account % 10 == 0 then number = number:sub(1, 9) .. "00" end
  if number:sub(-2) == checkDigits(number:sub(1, 9)) then
    valid = valid + 1
    total = total + tonumber(number:sub(-2))
  end
end
print(valid .. " " .. total .. " " .. number)

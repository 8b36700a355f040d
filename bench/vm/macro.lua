-- 1,000,000 evaluations of texts compiled at run time (cached by text) that read
-- a global variable.
local texts = {"return n + 1", "return n * 2", "return n - 3", "return (n + 4) * 2"}
local cache = {}
local sum = 0
for i = 1, 1000000 do
  n = i % 100
  local t = texts[(i % 4) + 1]
  local f = cache[t]
  if not f then f = load(t); cache[t] = f end
  sum = sum + f()
end
print(string.format("%d", sum))

-- 10 million method calls on a counter object, each reading and writing a field.
local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({nCount = 0}, Counter) end
function Counter:inc(n) self.nCount = self.nCount + n; return self end
local o = Counter.new()
for i = 1, 10000000 do o:inc(1) end
print(string.format("%d", o.nCount))

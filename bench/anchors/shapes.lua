-- Inherited methods and properties, objects made in the loop: a parent
-- class whose method reads properties its child sets, 200,000 shapes made
-- one by one and asked for their area through the inherited method.
local Shape = {}
Shape.__index = Shape
function Shape.new(w, h) return setmetatable({nW = w, nH = h}, Shape) end
function Shape:area() return self.nW * self.nH end

local Box = setmetatable({}, {__index = Shape})
Box.__index = Box
function Box.new(w, h, d) return setmetatable({nW = w, nH = h, nD = d}, Box) end
function Box:volume() return self:area() * self.nD end

local sum = 0
for i = 1, 200000 do
  if i % 3 == 0 then
    local shape = Shape.new(i % 11, i % 7)
    sum = sum + shape:area()
  else
    local shape = Box.new(i % 11, i % 7, i % 5)
    sum = sum + shape:area() + shape:volume() + shape.nD
  end
end
print(string.format("%d", sum))

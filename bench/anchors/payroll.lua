-- A payroll over staff of three classes that share their method names: each
-- month every member's close() (inherited) calls self:pay(), which each
-- class overrides, and adds it to the member's year total.
local Employee = {}
Employee.__index = Employee
function Employee.new(name, base) return setmetatable({name = name, base = base, year = 0}, Employee) end
function Employee:pay() return self.base end
function Employee:close(month)
  local pay = self:pay()
  if month == 12 then pay = pay + (pay // 3) end
  self.year = self.year + pay
  return pay
end

local Manager = setmetatable({}, {__index = Employee})
Manager.__index = Manager
function Manager.new(name, base, bonus)
  return setmetatable({name = name, base = base, bonus = bonus, year = 0}, Manager)
end
function Manager:pay() return self.base + self.bonus end

local Contractor = setmetatable({}, {__index = Employee})
Contractor.__index = Contractor
function Contractor.new(name, rate, hours)
  return setmetatable({name = name, base = rate, hours = hours, year = 0}, Contractor)
end
function Contractor:pay() return self.base * self.hours end

local staff, total = {}, 0
for i = 1, 3000 do
  if i % 3 == 0 then
    staff[#staff + 1] = Manager.new("M" .. string.format("%05d", i), 5000 + i % 100, 800)
  elseif i % 3 == 1 then
    staff[#staff + 1] = Employee.new("E" .. string.format("%05d", i), 2000 + i % 50)
  else
    staff[#staff + 1] = Contractor.new("C" .. string.format("%05d", i), 40 + i % 7, 120 + i % 40)
  end
end
for year = 1, 100 do
  for month = 1, 12 do
    for i = 1, #staff do total = total + staff[i]:close(month) end
  end
end
print(string.format("%d %d %d %d", total, staff[1].year, staff[2].year, staff[3].year))

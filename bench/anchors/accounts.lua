-- Objects through getters and setters: 500 accounts in an array, each
-- visited 4,000 times; a deposit through a setter that reads the balance
-- with a getter, and a counter bumped inside a method.
local Account = {}
Account.__index = Account
function Account.new(start) return setmetatable({nBalance = start, nOps = 0}, Account) end
function Account:getBalance() return self.nBalance end
function Account:setBalance(value) self.nBalance = value end
function Account:deposit(amount)
  self.nOps = self.nOps + 1
  self:setBalance(self:getBalance() + amount)
end

local accounts = {}
for i = 1, 500 do accounts[#accounts + 1] = Account.new(i % 13) end
for round = 1, 4000 do
  for i = 1, #accounts do
    local acc = accounts[i]
    acc:deposit((i + round) % 7)
    if acc:getBalance() > 1000 then
      acc:setBalance(acc:getBalance() % 1000)
    end
  end
end
local sum = 0
for i = 1, #accounts do sum = sum + accounts[i]:getBalance() + accounts[i].nOps end
print(string.format("%d", sum))

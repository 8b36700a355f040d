-- A class hierarchy as business programs write one: documents of six kinds
-- share a parent whose constructor and methods the children extend by
-- calling the parent's, 200,000 of them held in a list (3 to 4 fields
-- each), then totalled, described and tallied by kind through calls that
-- meet every kind in turn.
local Document = {}
Document.__index = Document

function Document.new(class, number, amount, day)
    local self = setmetatable({}, class)
    self.number = number
    self.amount = amount
    self.day = day
    return self
end

function Document:total() return self.amount end
function Document:kind() return "DOC" end
function Document:weight() return self:total() * (1 + self.day % 3) end

local function subclass(parent)
    local class = setmetatable({}, {__index = parent})
    class.__index = class
    return class
end

local Invoice = subclass(Document)
function Invoice.new(class, number, amount, day, tax)
    local self = Document.new(class, number, amount, day)
    self.tax = tax
    return self
end
function Invoice:total() return Document.total(self) + self.tax end
function Invoice:kind() return "NF" end

local CreditNote = subclass(Document)
function CreditNote:total() return -Document.total(self) end
function CreditNote:kind() return "NC" end

local Order = subclass(Document)
function Order.new(class, number, amount, day, items)
    local self = Document.new(class, number, amount, day)
    self.items = items
    return self
end
function Order:total() return Document.total(self) + self.items * 2 end
function Order:kind() return "PD" end

local Quote = subclass(Order)
function Quote:total() return math.floor(Order.total(self) / 2) end
function Quote:kind() return "OR" end

local Receipt = subclass(Document)
function Receipt:kind() return "RC" end

local Shipment = subclass(Invoice)
function Shipment:total() return Invoice.total(self) + 15 end
function Shipment:kind() return "CT" end

local function documents(count)
    local docs, seed = {}, 11
    for i = 1, count do
        seed = (seed * 16807) % 2147483647
        local kind = seed % 6
        local day = i % 28 + 1
        if kind == 0 then
            docs[#docs + 1] = Invoice.new(Invoice, i, seed % 5000, day, seed % 300)
        elseif kind == 1 then
            docs[#docs + 1] = Document.new(CreditNote, i, seed % 900, day)
        elseif kind == 2 then
            docs[#docs + 1] = Order.new(Order, i, seed % 7000, day, seed % 40)
        elseif kind == 3 then
            docs[#docs + 1] = Order.new(Quote, i, seed % 7000, day, seed % 40)
        elseif kind == 4 then
            docs[#docs + 1] = Document.new(Receipt, i, seed % 2000, day)
        else
            docs[#docs + 1] = Invoice.new(Shipment, i, seed % 3000, day, seed % 100)
        end
    end
    return docs
end

local docs = documents(200000)
local total, weight, late = 0, 0, 0
for round = 1, 3 do
    for i = 1, #docs do
        local o = docs[i]
        total = total + o:total()
        weight = weight + o:weight()
        if o.day > 20 then late = late + 1 end
    end
end
local kinds, order = {}, {}
for i = 1, #docs do
    local kind = docs[i]:kind()
    if not kinds[kind] then
        kinds[kind] = 0
        order[#order + 1] = kind
    end
    kinds[kind] = kinds[kind] + 1
end
local parts = {}
for _, kind in ipairs(order) do parts[#parts + 1] = kind .. "=" .. kinds[kind] end
print(string.format("%d %d %d %s", total, weight, late, table.concat(parts, " ")))

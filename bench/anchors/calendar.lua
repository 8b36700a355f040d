-- A business-day calendar: each invoice's due date is stepped a day at a
-- time past weekends and holidays (a table keyed by the day number)
-- until ten business days have passed; a payment after the due date counts
-- its days late, and the due dates are tallied by month and year. Dates are
-- day numbers since 1970-01-01.
local function daysFromCivil(y, m, d)
  if m <= 2 then y = y - 1 end
  local era = y // 400
  local yoe = y - era * 400
  local mp = m > 2 and m - 3 or m + 9
  local doy = (153 * mp + 2) // 5 + d - 1
  local doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
  return era * 146097 + doe - 719468
end

local function civilFromDays(z)
  z = z + 719468
  local era = z // 146097
  local doe = z - era * 146097
  local yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
  local doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
  local mp = (5 * doy + 2) // 153
  local d = doy - (153 * mp + 2) // 5 + 1
  local m = mp < 10 and mp + 3 or mp - 9
  local y = yoe + era * 400
  if m <= 2 then y = y + 1 end
  return y, m, d
end

local function dow(day) return (day + 4) % 7 + 1 end  -- Sunday 1

local holidays = {}
local fixed = {"0101", "0421", "0501", "0907", "1012", "1102", "1115", "1225"}
local first = daysFromCivil(2024, 1, 1)
local late, lateCount, years = 0, 0, 0
local byMonth = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
for year = 2024, 2040 do
  for i = 1, #fixed do
    holidays[daysFromCivil(year, tonumber(fixed[i]:sub(1, 2)), tonumber(fixed[i]:sub(3, 4)))] = true
  end
end
local due
for invoice = 1, 200000 do
  local issue = first + invoice % 4000
  due = issue
  local business = 0
  while business < 10 do
    due = due + 1
    if dow(due) ~= 1 and dow(due) ~= 7 and not holidays[due] then
      business = business + 1
    end
  end
  local paid = issue + (invoice * 7) % 23
  if paid > due then
    late = late + paid - due
    lateCount = lateCount + 1
  end
  local y, m, d = civilFromDays(due)
  byMonth[m] = byMonth[m] + 1
  years = years + y - 2024 + d
end
local y, m, d = civilFromDays(due)
print(string.format("%d %d %d %d %d %d %02d/%02d/%04d", late, lateCount, years, byMonth[1], byMonth[6], byMonth[12], d, m, y))

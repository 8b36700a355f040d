-- A loan schedule rounded to the cent: each loan's fixed instalment, and
-- every month's interest, insurance fee and the balance left, go through
-- round2(x); the totals of all loans close the run. The monthly rate is
-- the one equivalent to the loan's yearly rate.
local function round2(x)
  return math.floor(x * 100 + 0.5) / 100
end

local function instalment(principal, rate, months)
  return round2(principal * rate / (1 - (1 + rate) ^ -months))
end

local totInterest, totFee, totPaid = 0, 0, 0
for loan = 1, 80000 do
  local principal = 1000 + (loan * 37) % 50000
  local rate = (1 + (9 + loan % 15) / 100) ^ (1 / 12) - 1
  local months = 12 + (loan % 4) * 12
  local pay = instalment(principal, rate, months)
  local balance = principal
  for month = 1, months do
    local interest = round2(balance * rate)
    local fee = round2(balance * rate * 0.05)
    local amort
    if month == months then
      amort = balance
    else
      amort = pay - interest
    end
    balance = round2(balance - amort)
    totInterest = totInterest + interest
    totFee = totFee + fee
    totPaid = totPaid + amort + interest + fee
  end
end
print(string.format("%16.2f %16.2f %16.2f", totInterest, totFee, totPaid))

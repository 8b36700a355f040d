-- A ledger in a table: each posting's account code is built from its
-- branch and number with .. and string.format, the account is found by its
-- code (a new one goes in) and its balance and count move; the accounts are
-- then listed in the order they opened and totalled.
local ledger, accounts = {}, {}
local branches = {"SP", "RJ", "MG", "RS", "PR", "BA"}
for post = 1, 600000 do
  local code = branches[post % 6 + 1] .. "-" .. string.format("%06d", (post * 7919) % 4999)
  local amount = ((post * 37) % 2000 - 1000) / 4
  local account = ledger[code]
  if account then
    account[2] = account[2] + amount
    account[3] = account[3] + 1
  else
    account = {code, amount, 1}
    ledger[code] = account
    accounts[#accounts + 1] = account
  end
end
local balance, open, posts = 0, 0, 0
for i = 1, #accounts do
  balance = balance + accounts[i][2]
  posts = posts + accounts[i][3]
  if accounts[i][2] > 0 then open = open + 1 end
end
print(string.format("%d %d %d %.14g %s %s", #accounts, open, posts, balance, accounts[1][1], accounts[#accounts][1]))

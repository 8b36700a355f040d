-- A DO WHILE loop that keeps its own counter, written the way programs often
-- write a loop whose end is not known at its start: 20 million steps.
local i, sum, last = 1, 0, 20000000
while i <= last do
  sum = sum + i % 7
  i = i + 1
end
print(string.format("%d", sum))

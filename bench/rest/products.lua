-- wrk: a product code of the 100,000 drawn at random for each request
-- (bench/rest/run.py --route produto).
math.randomseed(os.time())
request = function()
  return wrk.format("GET", string.format("/produto?cod=P%06d", math.random(1, 100000)))
end

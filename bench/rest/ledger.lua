-- wrk's requests for bench/rest/ledger.prw: a mix of routes drawn at random
-- by their weights (LEDGER_MIX, "route:weight,..."), on LEDGER_ACCOUNTS
-- accounts; the answers counted by route, and the failures by status.

local routes = {}
local total = 0
local accounts = tonumber(os.getenv("LEDGER_ACCOUNTS") or "1000")
for name, weight in string.gmatch(os.getenv("LEDGER_MIX") or "saldo:1", "(%w+):(%d+)") do
    total = total + tonumber(weight)
    table.insert(routes, {name = name, upto = total})
end

local threads = {}

function setup(thread)
    table.insert(threads, thread)
end

function init(args)
    math.randomseed(os.time() + tonumber(tostring({}):sub(8), 16))
    answered = {}
    failed = 0
    for _, route in ipairs(routes) do answered[route.name] = 0 end
end

local function account()
    return math.random(accounts)
end

function request()
    local draw = math.random(total)
    for _, route in ipairs(routes) do
        if draw <= route.upto then
            if route.name == "saldo" then
                return wrk.format("GET", "/saldo?conta=" .. account())
            elseif route.name == "deposito" then
                return wrk.format("POST", "/deposito?conta=" .. account())
            elseif route.name == "transfere" then
                local from = account()
                local to = account()
                while to == from do to = account() end
                return wrk.format("POST", "/transfere?de=" .. from .. "&para=" .. to)
            else
                return wrk.format("POST", "/" .. route.name)
            end
        end
    end
end

function response(status, headers, body)
    if status ~= 200 then
        failed = failed + 1
        return
    end
    local name = body:match('^"(%w+)"') or "saldo"
    answered[name] = (answered[name] or 0) + 1
end

function done(summary, latency, requests)
    local sums = {}
    local failures = 0
    for _, thread in ipairs(threads) do
        for _, route in ipairs(routes) do
            local counts = thread:get("answered")
            sums[route.name] = (sums[route.name] or 0) + (counts[route.name] or 0)
        end
        failures = failures + thread:get("failed")
    end
    for name, count in pairs(sums) do
        io.write(string.format("answered %s %d\n", name, count))
    end
    io.write(string.format("failed %d\n", failures))
    io.write(string.format("latency p50 %d p99 %d max %d\n", latency:percentile(50), latency:percentile(99), latency.max))
end

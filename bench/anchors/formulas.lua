-- A formula evaluator as a pricing module writes one: texts such as
-- "PRECO * (1 + MARGEM / 100) - DESCONTO" are cut into tokens one character
-- at a time (s:sub, match) and evaluated by recursive descent over the
-- tokens, each name read from a row of values, for 12,000 rows and six
-- formulas.
local function tokens(text)
    local list, pos, len = {}, 1, #text
    while pos <= len do
        local char = text:sub(pos, pos)
        if char == " " then
            pos = pos + 1
        elseif char:match("%d") then
            local start = pos
            while pos <= len and (text:sub(pos, pos):match("%d") or text:sub(pos, pos) == ".") do pos = pos + 1 end
            list[#list + 1] = {"N", tonumber(text:sub(start, pos - 1))}
        elseif char:match("%a") or char == "_" then
            local start = pos
            while pos <= len and (text:sub(pos, pos):match("[%w_]")) do pos = pos + 1 end
            list[#list + 1] = {"I", text:sub(start, pos - 1):upper()}
        else
            list[#list + 1] = {"O", char}
            pos = pos + 1
        end
    end
    list[#list + 1] = {"E", ""}
    return list
end

local expr

-- factor := number | name | name "(" expr ")" | "(" expr ")" | "-" factor
local function factor(state)
    local token = state.tokens[state.pos]
    state.pos = state.pos + 1
    if token[1] == "N" then
        return token[2]
    elseif token[1] == "I" then
        local name = token[2]
        if state.tokens[state.pos][2] == "(" then
            state.pos = state.pos + 1
            local value = expr(state)
            state.pos = state.pos + 1
            if name == "ABS" then return math.abs(value) end
            return value >= 0 and math.floor(value) or math.ceil(value)
        end
        return state.row[name]
    elseif token[2] == "-" then
        return -factor(state)
    end
    local value = expr(state)
    state.pos = state.pos + 1
    return value
end

-- term := factor {("*" | "/") factor}
local function term(state)
    local value = factor(state)
    while state.tokens[state.pos][1] == "O" and (state.tokens[state.pos][2] == "*" or state.tokens[state.pos][2] == "/") do
        local op = state.tokens[state.pos][2]
        state.pos = state.pos + 1
        if op == "*" then value = value * factor(state) else value = value / factor(state) end
    end
    return value
end

-- expr := term {("+" | "-") term}
expr = function(state)
    local value = term(state)
    while state.tokens[state.pos][1] == "O" and (state.tokens[state.pos][2] == "+" or state.tokens[state.pos][2] == "-") do
        local op = state.tokens[state.pos][2]
        state.pos = state.pos + 1
        if op == "+" then value = value + term(state) else value = value - term(state) end
    end
    return value
end

local function evaluate(formula, row)
    return expr({tokens = tokens(formula), pos = 1, row = row})
end

local formulas = {"PRECO * (1 + MARGEM / 100) - DESCONTO", "INT(QTD * PRECO_UNIT * 100) / 100",
                  "ABS(SALDO_ANTERIOR - PAGTO_2) + JUROS * 12", "(FRETE + SEGURO) * 1.05 + PRECO / QTD",
                  "-DESCONTO + MARGEM * MARGEM / 3 - 7.5", "PRECO*QTD-DESCONTO*2+FRETE"}
local sum, seed = 0, 3
for i = 1, 12000 do
    seed = (seed * 16807) % 2147483647
    local row = {PRECO = seed % 1000 + 10, MARGEM = seed % 40, DESCONTO = seed % 25, QTD = seed % 12 + 1,
                 PRECO_UNIT = (seed % 5000) / 100, SALDO_ANTERIOR = seed % 777, PAGTO_2 = seed % 555,
                 JUROS = seed % 9, FRETE = seed % 60, SEGURO = seed % 13}
    for j = 1, #formulas do sum = sum + evaluate(formulas[j], row) end
end
print(string.format("%.4f", sum))

-- A report generator driven by a layout kept as texts, as a report
-- definition table holds it: each column's expression and the report's
-- filter are compiled once into functions with load(), then called for each
-- of 150,000 rows; a line is formatted per row that passes the filter, the
-- numeric columns are totalled and subtotals are kept per region.
local function rows(count)
    local list, seed = {}, 7
    local regions = {"Norte", "Nordeste", "Centro-Oeste", "Sudeste", "Sul"}
    for i = 1, count do
        seed = (seed * 16807) % 2147483647
        list[#list + 1] = {string.format("P%05d", seed % 5000), string.format("item %03d", seed % 97), seed % 9 + 1,
                           seed % 20000 + 100, seed % 7 == 0, regions[seed % 5 + 1]}
    end
    return list
end

local function compile(layout, filter)
    local columns = {}
    for i, column in ipairs(layout) do
        columns[i] = {column[1], load("return function(r) return " .. column[2] .. " end")(), column[3], column[4]}
    end
    return columns, load("return function(r) return " .. filter .. " end")()
end

local function report(list, columns, filter)
    local totals, groups = {}, {}
    for j = 1, #columns do totals[j] = 0 end
    local lines, chars = 0, 0
    for i = 1, #list do
        local r = list[i]
        if filter(r) then
            local parts = {}
            for j = 1, #columns do
                local column = columns[j]
                local value = column[2](r)
                if column[3] == "N" then
                    parts[#parts + 1] = string.format("%" .. column[4] .. "d", value)
                    totals[j] = totals[j] + value
                else
                    parts[#parts + 1] = string.format("%-" .. column[4] .. "s ", value)
                end
            end
            local line = table.concat(parts)
            local group = groups[r[6]]
            if not group then
                group = {r[6], 0}
                groups[r[6]] = group
                groups[#groups + 1] = group
            end
            group[2] = group[2] + columns[4][2](r)
            chars = chars + #line
            lines = lines + 1
        end
    end
    return lines, chars, totals, groups
end

local layout = {{"CODIGO", "r[1]", "C", 8}, {"DESCRICAO", "string.upper(r[2])", "C", 12},
                {"QTD", "r[3]", "N", 6}, {"TOTAL", "r[3] * r[4]", "N", 12},
                {"DESCONTO", "r[5] and (r[3] * r[4]) // 10 or 0", "N", 10}}
local columns, filter = compile(layout, "r[3] > 2 and r[6] ~= 'Sul'")
local lines, chars, totals, groups = report(rows(150000), columns, filter)
local text = ""
for _, group in ipairs(groups) do text = text .. " " .. group[1] .. "=" .. string.format("%d", group[2]) end
print(lines .. " " .. chars .. " " .. totals[3] .. " " .. totals[4] .. " " .. totals[5] .. " " .. text)

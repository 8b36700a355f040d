-- Word counts the way a text import does them: lines of words split with
-- string.find and string.sub, each word looked up in an array of {word,
-- count} pairs with a scan and counted, the pairs sorted by count at the end.
local function vocabulary()
  return {"pedido", "cliente", "produto", "estoque", "nota", "fiscal", "valor", "total",
    "entrega", "prazo", "frete", "desconto", "imposto", "saldo", "conta", "banco",
    "caixa", "compra", "venda", "custo", "lote", "serie", "filial", "empresa",
    "centro", "custo", "ordem", "servico", "tabela", "preco", "unidade", "medida",
    "armazem", "endereco", "cidade", "estado", "pais", "moeda", "taxa", "juros",
    "parcela", "titulo", "baixa", "borderô", "cheque", "boleto", "remessa", "retorno"}
end

local function lines(n)
  local words, out, seed = vocabulary(), {}, 3
  for i = 1, n do
    local line = ""
    for j = 1, 12 do
      seed = (seed * 16807) % 2147483647
      line = line .. words[seed % #words + 1] .. " "
    end
    out[#out + 1] = line
  end
  return out
end

local function scan(array, test)
  for i = 1, #array do if test(array[i]) then return i end end
  return 0
end

local function countWords(ls)
  local counts = {}
  for i = 1, #ls do
    local line = ls[i]
    while line ~= "" do
      local at = string.find(line, " ", 1, true)
      local word = string.sub(line, 1, at - 1)
      line = string.sub(line, at + 1)
      local pos = scan(counts, function(x) return x[1] == word end)
      if pos == 0 then
        counts[#counts + 1] = {word, 1}
      else
        counts[pos][2] = counts[pos][2] + 1
      end
    end
  end
  return counts
end

local counts = countWords(lines(20000))
table.sort(counts, function(x, y) return x[2] > y[2] or (x[2] == y[2] and x[1] < y[1]) end)
local total = 0
for i = 1, #counts do total = total + counts[i][2] end
print(#counts .. " " .. total .. " " .. counts[1][1] .. " " .. counts[1][2] .. " " .. counts[#counts][1])

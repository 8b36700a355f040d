// The REST benchmark's peer for the database route: Node's http module
// reading one product by its code with a prepared better-sqlite3 statement
// (installed by bench/rest/run.py, pinned), answering the same JSON object
// as bench/rest/served.prw's /produto route, with the same headers.
const http = require("http");
const Database = require("better-sqlite3");

const port = Number(process.env.REST_PORT);
const db = new Database(process.env.ZELVO_DB);
db.exec('CREATE INDEX IF NOT EXISTS "SB1_CODE" ON "SB1" ("B1_COD")');
const product = db.prepare(
  "SELECT B1_COD AS codigo, B1_DESC AS descricao, B1_PRV1 AS preco FROM SB1 WHERE B1_COD = ? AND D_E_L_E_T_ = ' '",
);
http
  .createServer((request, response) => {
    const url = new URL(request.url, "http://x");
    if (request.method === "GET" && url.pathname === "/produto") {
      const row = product.get(url.searchParams.get("cod") || "");
      const body = JSON.stringify(row ? { codigo: row.codigo.trim(), descricao: row.descricao.trim(), preco: row.preco } : {}) + "\n";
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(body);
      return;
    }
    response.writeHead(404, { "Content-Type": "text/plain; charset=utf-8" });
    response.end("404 page not found\n");
  })
  .listen(port, "127.0.0.1");

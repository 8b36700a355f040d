// The REST benchmark's peer: Node's http module answering the same JSON
// object as bench/rest/served.prw's route, with the same headers.
const http = require("http");

const port = Number(process.env.REST_PORT);
http
  .createServer((request, response) => {
    if (request.method === "GET" && request.url === "/hello") {
      const body = JSON.stringify({ id: 1, nome: "ana", ok: true }) + "\n";
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(body);
      return;
    }
    response.writeHead(404, { "Content-Type": "text/plain; charset=utf-8" });
    response.end("404 page not found\n");
  })
  .listen(port, "127.0.0.1");

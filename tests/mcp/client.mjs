// Drives the MCP server with the official TypeScript client over stdio and
// prints what it saw as one JSON document.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [morlac, source, database] = process.argv.slice(2);
const transport = new StdioClientTransport({
  command: morlac,
  args: ["run", source],
  env: { ...process.env, ZELVO_DB: database },
  stderr: "pipe",
});
let stderr = "";
transport.stderr.on("data", (chunk) => { stderr += chunk; });

const client = new Client({ name: "morlac-test", version: "1.0.0" });
await client.connect(transport);
const out = { server: client.getServerVersion(), capabilities: client.getServerCapabilities() };
out.tools = (await client.listTools()).tools;
// Answered once its function returns, though the job it started runs on;
// the calls after it are not held up either.
out.fundo = await client.callTool({ name: "fundo", arguments: {} }, undefined, { timeout: 60000 });
out.soma = await client.callTool({ name: "soma", arguments: { a: 2, b: 40 } });
out.falha = await client.callTool({ name: "falha", arguments: {} });
out.nada = await client.callTool({ name: "nada" });
out.ausente = await client.callTool({ name: "ausente", arguments: {} });
out.tamanho = await client.callTool({ name: "tamanho", arguments: { texto: "x".repeat(200000) } });
try {
  await client.callTool({ name: "nenhuma", arguments: {} });
  out.unknown = "answered";
} catch (error) {
  out.unknown = { code: error.code, message: error.message };
}
out.ping = await client.ping();
await client.close();
out.stderr = stderr;
console.log(JSON.stringify(out));

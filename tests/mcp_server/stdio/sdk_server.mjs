// An MCP server on the MCP TypeScript SDK, listening on a unix socket where the
// application's server listens: node sdk_server.mjs <socket path>
//
// Stateful streamable HTTP as the SDK serves it: a session per "initialize",
// answers as event streams (the SDK's default), 202 for notifications and 404
// for a session it does not know (as after a restart). One tool, "echo", answers
// its "text" argument. A socket file left at the path is replaced. Prints
// "listening" once the socket accepts; ends on SIGTERM.
import { randomUUID } from "node:crypto";
import { unlinkSync } from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const repo = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
const uiRequire = createRequire(join(repo, "ui", "package.json"));
const { Server } = uiRequire("@modelcontextprotocol/sdk/server/index.js");
const { StreamableHTTPServerTransport } = uiRequire("@modelcontextprotocol/sdk/server/streamableHttp.js");
const { CallToolRequestSchema, ListToolsRequestSchema, isInitializeRequest } = uiRequire(
  "@modelcontextprotocol/sdk/types.js",
);

const [socketPath] = process.argv.slice(2);
const sessions = new Map();

function makeServer() {
  const server = new Server({ name: "sdk-peer-server", version: "1.0.0" }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({
    tools: [
      {
        name: "echo",
        description: "Answers its text.",
        inputSchema: { type: "object", properties: { text: { type: "string" } }, required: ["text"] },
      },
    ],
  }));
  server.setRequestHandler(CallToolRequestSchema, async (request) => ({
    content: [{ type: "text", text: String(request.params.arguments?.text ?? "") }],
  }));
  return server;
}

async function bodyOf(request) {
  const chunks = [];
  for await (const chunk of request) chunks.push(chunk);
  return chunks.length === 0 ? undefined : JSON.parse(Buffer.concat(chunks).toString("utf8"));
}

function refuse(response, status, message) {
  response
    .writeHead(status, { "content-type": "application/json" })
    .end(JSON.stringify({ jsonrpc: "2.0", error: { code: -32001, message }, id: null }));
}

const listener = http.createServer(async (request, response) => {
  try {
    const body = request.method === "POST" ? await bodyOf(request) : undefined;
    const id = request.headers["mcp-session-id"];
    let transport = id === undefined ? undefined : sessions.get(id);
    if (transport === undefined) {
      if (id !== undefined) return refuse(response, 404, "Session not found");
      if (!isInitializeRequest(body)) return refuse(response, 400, "No session");
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        onsessioninitialized: (made) => sessions.set(made, transport),
      });
      await makeServer().connect(transport);
    }
    await transport.handleRequest(request, response, body);
  } catch (failure) {
    if (!response.headersSent) refuse(response, 500, String(failure));
  }
});

try {
  unlinkSync(socketPath);
} catch {
  // nothing was left there
}
listener.listen(socketPath, () => console.log("listening"));
process.on("SIGTERM", () => process.exit(0));

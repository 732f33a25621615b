// An outside AI client on the MCP TypeScript SDK, in one of two ways:
//   node sdk_client.mjs http <socket> <bearer token>
//       to the server over its unix socket: connects (initialize, then the
//       initialized notification, after which the SDK opens the session's event
//       stream with a GET), lists the tools, calls get_server_info, ends the
//       session with DELETE and closes;
//   node sdk_client.mjs stdio <program> <bearer token> <data folder>
//       through the stdio bridge: starts "<program> --mcp-stdio" with the token
//       and XDG_DATA_HOME in its environment, as a desktop client does, then
//       connects, lists, calls and closes the same way.
// It prints one JSON line: the server's name and version, the negotiated
// protocol revision, the tool names, the call's result and (http) every HTTP
// exchange (method, status, content type); it exits 1 with the error when a
// step fails.
import http from "node:http";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { Readable } from "node:stream";
import { fileURLToPath } from "node:url";

const repo = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const uiRequire = createRequire(join(repo, "ui", "package.json"));
const { Client } = uiRequire("@modelcontextprotocol/sdk/client/index.js");
const { StreamableHTTPClientTransport } = uiRequire("@modelcontextprotocol/sdk/client/streamableHttp.js");
const { StdioClientTransport } = uiRequire("@modelcontextprotocol/sdk/client/stdio.js");

const [way, place, token, dataHome] = process.argv.slice(2);
const socketPath = place;
const exchanges = [];

// fetch() over the unix socket: the SDK's transport takes a fetch of its own.
// The response body streams, so the event stream's chunks reach the SDK as they
// come.
function unixFetch(url, init = {}) {
  return new Promise((resolve, reject) => {
    const target = new URL(url);
    const method = init.method ?? "GET";
    const headers = Object.fromEntries(new Headers(init.headers).entries());
    headers.host = target.host;
    const request = http.request({ socketPath, method, path: target.pathname + target.search, headers }, (response) => {
      exchanges.push({
        method,
        status: response.statusCode,
        type: response.headers["content-type"] ?? "",
      });
      const answerHeaders = new Headers();
      for (const [name, value] of Object.entries(response.headers)) {
        answerHeaders.set(name, Array.isArray(value) ? value.join(", ") : value);
      }
      const noBody = [204, 205, 304].includes(response.statusCode);
      resolve(
        new Response(noBody ? null : Readable.toWeb(response), {
          status: response.statusCode,
          headers: answerHeaders,
        }),
      );
    });
    request.on("error", reject);
    init.signal?.addEventListener("abort", () =>
      request.destroy(new DOMException("The request was aborted", "AbortError")),
    );
    if (init.body !== undefined && init.body !== null) request.write(init.body);
    request.end();
  });
}

async function waitFor(condition, what) {
  for (let waited = 0; waited < 10_000; waited += 20) {
    if (condition()) return;
    await new Promise((done) => setTimeout(done, 20));
  }
  throw new Error(`timed out waiting for ${what}`);
}

function transportFor() {
  if (way === "stdio") {
    return new StdioClientTransport({
      command: place,
      args: ["--mcp-stdio"],
      env: { PATH: process.env.PATH, BRISVALE_MCP_TOKEN: token, XDG_DATA_HOME: dataHome },
      stderr: "inherit",
    });
  }
  return new StreamableHTTPClientTransport(new URL("http://brisvale/mcp"), {
    fetch: unixFetch,
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
}

try {
  const transport = transportFor();
  const client = new Client({ name: "sdk-peer", version: "1.0.0" });
  await client.connect(transport);
  const server = client.getServerVersion();
  const protocol = way === "stdio" ? undefined : transport.protocolVersion;
  const listed = await client.listTools();
  const called = await client.callTool({ name: "get_server_info", arguments: {} });
  if (way !== "stdio") {
    await waitFor(() => exchanges.some((e) => e.method === "GET"), "the event stream");
    await transport.terminateSession();
  }
  await client.close();
  console.log(
    JSON.stringify({
      server,
      protocol,
      tools: listed.tools.map((tool) => tool.name),
      called,
      exchanges,
    }),
  );
} catch (failure) {
  console.error(`sdk client failed: ${failure?.stack ?? failure}`);
  process.exit(1);
}

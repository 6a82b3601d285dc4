// What users would run instead: a minimal MCP server on the official SDK, serving the same
// catalog (instructions and the eight tool schemas) and space_document_read over the same
// bridge, one connection per extension call. Only for scripts/bench; arguments are not
// checked and other tools are not served.
//
//   node server.mjs CATALOG_JSON
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { homedir } from "node:os";
import { join } from "node:path";
import { randomBytes } from "node:crypto";
import { Server } from "@modelcontextprotocol/sdk/server/index.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { CallToolRequestSchema, ListToolsRequestSchema } from "@modelcontextprotocol/sdk/types.js";

const catalog = JSON.parse(readFileSync(process.argv[2], "utf8"));
// The catalog as agents get it: the pre-check declarations ("x-pre-check") are the program's.
for (const tool of catalog.tools) {
  for (const property of Object.values(tool.inputSchema?.properties ?? {})) {
    delete property["x-pre-check"];
  }
}
const profile = process.env.QUORVEL_BROWSER_PROFILE || "default";
const socketPath = join(process.env.HOME || homedir(), ".quorvel-browser-bridge", profile, "bridge.sock");
const alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

function requestId() {
  return Array.from(randomBytes(16), (b) => alphabet[b % alphabet.length]).join("");
}

function callKernel(method, args) {
  return new Promise((resolve, reject) => {
    const id = requestId();
    const socket = connect(socketPath);
    const chunks = [];
    socket.on("connect", () => {
      socket.write(JSON.stringify({ id, method, args: { kernelBridgeVersion: 1, kernelArguments: args } }) + "\n");
    });
    socket.on("data", (chunk) => {
      chunks.push(chunk);
      if (chunk.includes(10)) {
        socket.end();
        const answer = JSON.parse(Buffer.concat(chunks).toString("utf8"));
        if (answer.error) reject(new Error(answer.error.message));
        else resolve(answer.result);
      }
    });
    socket.on("error", reject);
  });
}

const server = new Server(
  { name: "Quorvel", version: "0.3.4" },
  { capabilities: { tools: { listChanged: true } }, instructions: catalog.instructions },
);
server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools: catalog.tools }));
server.setRequestHandler(CallToolRequestSchema, async (request) => {
  if (request.params.name !== "space_document_read") throw new Error("not served here");
  const id = String(request.params.arguments?.id ?? "");
  const docId = id.startsWith("space:") ? decodeURIComponent(id.slice(6)) : id;
  const document = await callKernel("readReviewDocument", [docId]);
  const global = await callKernel("readInstructions", ["global"]);
  const own = await callKernel("readInstructions", ["document", docId]);
  const instructions = [global?.content, own?.content].filter((t) => t).join("\n\n");
  const value = { ...document, collaboration: { instructions }, reference: "space:" + encodeURIComponent(docId) };
  return { content: [{ type: "text", text: JSON.stringify(value) }], structuredContent: value };
});
await server.connect(new StdioServerTransport());

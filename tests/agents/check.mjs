// What an agent CLI wrote down must start our server: reads the CLI's own record of the
// server, checks its command, arguments and environment, then starts it as the CLI would and
// asks it for "initialize" and the tool list (each tool with a title and behaviour hints).
//
//   node check.mjs claude|gemini|codex NAME EXECUTABLE [PROFILE]
//
// claude and gemini: their settings files; codex: "codex mcp list --json" on standard input.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";

const [agent, name, executable, profile] = process.argv.slice(2);

function recorded() {
  if (agent === "claude") {
    return JSON.parse(readFileSync(join(homedir(), ".claude.json"), "utf8")).mcpServers?.[name];
  }
  if (agent === "gemini") {
    const file = join(homedir(), ".gemini", "settings.json");
    return JSON.parse(readFileSync(file, "utf8")).mcpServers?.[name];
  }
  const listed = JSON.parse(readFileSync(0, "utf8"));
  return listed.find((server) => server.name === name)?.transport;
}

function fail(message) {
  console.error(`check-agents: ${agent}: ${message}`);
  process.exit(1);
}

const server = recorded();
if (!server) fail(`no server named ${name} was recorded`);
if (server.command !== executable) fail(`command ${JSON.stringify(server.command)}`);
if (JSON.stringify(server.args) !== JSON.stringify(["mcp"])) fail(`args ${JSON.stringify(server.args)}`);
const wanted = profile === undefined ? {} : { QUORVEL_BROWSER_PROFILE: profile };
if (JSON.stringify(server.env ?? {}) !== JSON.stringify(wanted)) fail(`env ${JSON.stringify(server.env)}`);

const child = spawn(server.command, server.args, {
  env: { ...process.env, ...server.env },
  stdio: ["pipe", "pipe", "inherit"],
});
const timer = setTimeout(() => {
  child.kill();
  fail("the server did not answer initialize within 30 s");
}, 30_000);
let output = "";
let answered = false;
// The two answers: initialize, then the tool list with the titles and hints a client shows.
child.stdout.on("data", (chunk) => {
  output += chunk;
  const lines = output.split("\n");
  if (answered || lines.length < 3) return;
  answered = true;
  clearTimeout(timer);
  child.stdin.end();
  let initialize;
  let listed;
  try {
    initialize = JSON.parse(lines[0]);
    listed = JSON.parse(lines[1]);
  } catch {
    fail(`the server answered ${lines[0]} ${lines[1]}`);
  }
  if (initialize.result?.serverInfo === undefined) fail(`initialize answered ${lines[0]}`);
  const tools = listed.result?.tools ?? [];
  if (tools.length !== 8) fail(`tools/list answered ${lines[1]}`);
  for (const tool of tools) {
    const hints = tool.annotations ?? {};
    if (typeof tool.title !== "string" || hints.title !== tool.title) fail(`${tool.name} has no title`);
    if (typeof hints.readOnlyHint !== "boolean" || hints.destructiveHint !== false) {
      fail(`${tool.name} has hints ${JSON.stringify(hints)}`);
    }
  }
});
// A server that ends at once is reported by its status below, not by the failed write.
child.stdin.on("error", () => {});
child.on("close", (code) => {
  clearTimeout(timer);
  if (!answered) fail(`the server ended with status ${code} without answering`);
  if (code !== 0) fail(`the server ended with status ${code}`);
});
child.stdin.write(
  JSON.stringify({
    jsonrpc: "2.0",
    id: 1,
    method: "initialize",
    params: {
      protocolVersion: "2025-06-18",
      capabilities: {},
      clientInfo: { name: "check-agents", version: "1" },
    },
  }) +
    "\n" +
    JSON.stringify({ jsonrpc: "2.0", id: 2, method: "tools/list" }) +
    "\n",
);

// What an agent CLI wrote down must start our server: reads the CLI's own record of the
// server, checks its command, arguments and environment, then starts it as the CLI would and
// asks it for "initialize".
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
child.stdout.on("data", (chunk) => {
  output += chunk;
  if (answered || !output.includes("\n")) return;
  answered = true;
  clearTimeout(timer);
  const line = output.split("\n")[0];
  child.stdin.end();
  let answer;
  try {
    answer = JSON.parse(line);
  } catch {
    fail(`initialize answered ${line}`);
  }
  if (answer.result?.serverInfo === undefined) fail(`initialize answered ${line}`);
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
  }) + "\n",
);

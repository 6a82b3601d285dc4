// Starts an unpacked MCP bundle's server as an agent host would, under wine:
//   node tests/mcpb/run-bundle.mjs BUNDLE_DIR
// The command, arguments and environment come from the official MCPB code
// (getMcpConfigForManifest), for the browser profile setting left alone, emptied, and set to a
// name. Each server must answer initialize and list the manifest's tools, and its tool call
// must reach the host serving the bridge profile that the setting names: a host of that
// profile runs beside it, and only that host answers "connect the browser bridge" (no host at
// all is "offline"). Run inside scripts/with-wine.
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { getMcpConfigForManifest } from "@anthropic-ai/mcpb";

const kNotConnected = "Open the Quorvel extension popup and connect the browser bridge.";
const kOffline = "Browser extension is offline.";
const kOrigin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";
const kAnswerWait = 60_000; // a first wine start in a fresh prefix takes seconds
const kReachWait = 60_000;

const dir = process.argv[2];
if (!dir) {
  console.error("usage: node tests/mcpb/run-bundle.mjs BUNDLE_DIR");
  process.exit(2);
}
const manifest = JSON.parse(readFileSync(`${dir}/manifest.json`, "utf8"));

function fail(message) {
  throw new Error(message);
}

function equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) fail(`${what}: got ${a}, expected ${e}`);
}

// A Windows program under wine, its standard output read line by line.
class Program {
  constructor(command, args, env) {
    this.child = spawn("wine", [command, ...args], { env, stdio: ["pipe", "pipe", "pipe"] });
    this.lines = [];
    this.waiting = null;
    this.stderr = "";
    this.exited = new Promise((resolve) => this.child.on("exit", (code) => resolve(code)));
    this.child.stderr.on("data", (data) => (this.stderr += data));
    createInterface({ input: this.child.stdout }).on("line", (line) => {
      this.lines.push(line);
      this.waiting?.();
    });
  }

  async line() {
    const deadline = Date.now() + kAnswerWait;
    while (this.lines.length === 0) {
      if (Date.now() > deadline) fail(`no answer within ${kAnswerWait} ms; stderr: ${this.stderr}`);
      await new Promise((resolve) => {
        this.waiting = resolve;
        setTimeout(resolve, 200);
      });
    }
    return this.lines.shift();
  }

  async request(id, method, params) {
    this.child.stdin.write(JSON.stringify({ jsonrpc: "2.0", id, method, params }) + "\n");
    const answer = JSON.parse(await this.line());
    equal(answer.id, id, `the id of the ${method} answer`);
    if (!answer.result) fail(`${method} answered ${JSON.stringify(answer)}`);
    return answer.result;
  }

  async end() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGKILL"), kAnswerWait);
    const code = await this.exited;
    clearTimeout(timer);
    return code;
  }
}

async function run(setting, userConfig, profile) {
  const config = await getMcpConfigForManifest({
    manifest,
    extensionPath: dir,
    systemDirs: {},
    userConfig,
    pathSeparator: "/",
  });
  if (!config) fail("the official code gives no launch configuration");
  equal(config.command, `${dir}/server/quorvel-companion.exe`, "the command");
  if (!existsSync(config.command)) fail(`${config.command} is not in the bundle`);

  const host = new Program(config.command, ["host", kOrigin], {
    ...process.env,
    QUORVEL_BROWSER_PROFILE: profile,
  });
  const server = new Program(config.command, config.args, { ...process.env, ...config.env });
  try {
    const init = await server.request(1, "initialize", {
      protocolVersion: "2025-06-18",
      capabilities: {},
      clientInfo: { name: "mcpb-check", version: "1" },
    });
    equal(init.serverInfo, { name: "Quorvel", version: manifest.version }, "serverInfo");
    const { tools } = await server.request(2, "tools/list", {});
    equal(
      tools.map((t) => ({ name: t.name, description: t.description })),
      manifest.tools,
      "the server's tools against the manifest's",
    );

    // The host may still be starting: offline until its endpoint exists, then not connected.
    const deadline = Date.now() + kReachWait;
    for (let id = 3; ; ++id) {
      const result = await server.request(id, "tools/call", {
        name: "space_folder_list",
        arguments: {},
      });
      const text = JSON.stringify(result);
      if (result.isError && text.includes(kNotConnected)) break;
      if (!result.isError || !text.includes(kOffline) || Date.now() > deadline) {
        fail(`the tool call did not reach the host of profile ${profile}: ${text}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
    equal(await server.end(), 0, "the server's exit status");
  } finally {
    server.child.kill("SIGKILL");
    await host.end();
  }
  console.log(
    `mcpb: ${setting}: env ${JSON.stringify(config.env)}, ${manifest.tools.length} tools, ` +
      `reached the host of profile ${profile}`,
  );
}

await run("browser profile left alone", undefined, "default");
await run("browser profile emptied", { browser_profile: "" }, "default");
await run("browser profile named", { browser_profile: "Work Profile.2" }, "Work_Profile_2");

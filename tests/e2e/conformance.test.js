// The MCP conformance checks (@modelcontextprotocol/conformance) against `quorvel-companion mcp`.
// The checker speaks only Streamable HTTP, so it talks to the adapter in support/, which starts
// one `quorvel-companion mcp` per HTTP session and relays every message unchanged.
//
// Scenarios run: those that need nothing but a generic MCP server.
// Not applicable, because each needs something this server does not offer by design (its
// tools, resources and capabilities are fixed by its contract catalog):
//   logging-set-level           no "logging" capability
//   completion-complete         no "completions" capability
//   tools-call-*                fixture tools (test_simple_text, test_image_content, ...)
//   json-schema-2020-12         fixture tool json_schema_2020_12_tool
//   elicitation-*               fixture tools that elicit from the client
//   server-sse-polling          fixture tool test_reconnection; SSE resumption is the adapter's
//   resources-read-*, resources-templates-read, resources-subscribe, resources-unsubscribe
//                               fixture resources test://...; no subscriptions offered
//   prompts-*                   no prompts
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { makeHome } from './support/environment.js';
import { startHttpAdapter } from './support/http_adapter.js';
import { Processes } from './support/processes.js';
import { startSandbox } from './support/sandbox.js';

const kProfile = 'e2e-conformance';
const kScenarios = ['server-initialize', 'ping', 'tools-list', 'resources-list', 'server-sse-multiple-streams'];

// The checker's command, from its package's "bin".
const require = createRequire(import.meta.url);
const kPackage = require.resolve('@modelcontextprotocol/conformance/package.json');
const kChecker = path.join(path.dirname(kPackage), JSON.parse(readFileSync(kPackage, 'utf8')).bin.conformance);

describe('the MCP conformance checks', { timeout: 120_000 }, () => {
  const processes = new Processes();
  const home = makeHome();
  let sandbox;
  let adapter;

  before(async () => {
    // A served space makes the tool calls of a scenario reach a browser stand-in rather than
    // fail offline; the scenarios that run today call no tool.
    const folder = mkdtempSync(path.join(home.root, 'space-'));
    sandbox = await startSandbox(processes, { home: home.root, profile: kProfile, folder });
    adapter = await startHttpAdapter(processes, { home: home.root, profile: kProfile });
  });

  after(async () => {
    await adapter?.close();
    await sandbox?.stop();
    await processes.stopAll();
    home.remove();
  });

  for (const scenario of kScenarios) {
    test(scenario, async () => {
      const output = mkdtempSync(path.join(home.root, 'checks-'));
      const checker = processes.start(process.execPath,
        [kChecker, 'server', '--url', adapter.url, '--scenario', scenario, '--output-dir', output],
        { cwd: home.root, stdio: ['ignore', 'pipe', 'pipe'] });
      let printed = '';
      checker.stdout.setEncoding('utf8').on('data', (text) => (printed += text));
      checker.stderr.setEncoding('utf8').on('data', (text) => (printed += text));
      const { code } = await checker.exited;
      // The checker saves its checks in one folder per run below the output folder.
      const [run] = readdirSync(output);
      const checks = JSON.parse(readFileSync(path.join(output, run, 'checks.json'), 'utf8'));
      const notPassed = checks.filter((c) => c.status !== 'SUCCESS');
      assert.deepEqual(notPassed, [], printed);
      assert.ok(checks.length > 0, printed);
      assert.equal(code, 0, printed);
      assert.deepEqual(adapter.faults, []);
    });
  }
});

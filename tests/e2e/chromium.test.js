// A real browser: Debian's Chromium, headless, loads the test extension in extension/, which
// opens the Native Messaging channel to the host that `install-host` registered. The official
// MCP SDK client then reaches the extension's in-memory space through `quorvel-companion mcp`,
// the bridge endpoint, the host and the browser.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, lstatSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { companion, environmentFor, extensionDir, makeHome } from './support/environment.js';
import { connectClient, toolValue } from './support/mcp.js';
import { Processes, bounded, childPids, isAlive, waitFor } from './support/processes.js';

const kProfile = 'e2e-chromium';
const kHostName = 'com.quorvel.review_bridge';
const kDocument = 'space:doc-welcome';
const kContent = '# Welcome 🧩\n\nThis space lives in a test extension inside Chromium.\n';

// Chrome's ID of an extension with a fixed key: the SHA-256 of the DER public key, its first
// 32 hexadecimal digits written with the letters a to p.
function extensionId() {
  const { key } = JSON.parse(readFileSync(path.join(extensionDir, 'manifest.json'), 'utf8'));
  const hex = createHash('sha256').update(Buffer.from(key, 'base64')).digest('hex').slice(0, 32);
  return [...hex].map((digit) => String.fromCharCode(97 + parseInt(digit, 16))).join('');
}

function canConnect(socketPath) {
  return new Promise((resolve) => {
    const socket = connect(socketPath);
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// One request on the bridge endpoint, as the MCP server makes it: a line out, a line back.
function bridgeCall(socketPath, request) {
  return new Promise((resolve, reject) => {
    const socket = connect(socketPath, () => socket.write(`${JSON.stringify(request)}\n`));
    let received = '';
    socket.setEncoding('utf8').on('data', (text) => {
      received += text;
      if (received.includes('\n')) {
        socket.destroy();
        resolve(JSON.parse(received));
      }
    });
    socket.once('error', reject);
    socket.once('end', () => reject(new Error(`the host closed the connection after ${JSON.stringify(received)}`)));
  });
}

async function run(args, env) {
  try {
    const { stdout } = await promisify(execFile)(companion, args, { env });
    return { code: 0, stdout };
  } catch (error) {
    return { code: error.code, stdout: error.stdout, stderr: error.stderr };
  }
}

describe('a real Chromium with the test extension', { timeout: 120_000 }, () => {
  const processes = new Processes();
  const home = makeHome();
  const env = environmentFor(home.root, kProfile);
  const id = extensionId();
  const origin = `chrome-extension://${id}/`;
  const socketPath = path.join(home.root, '.quorvel-browser-bridge', kProfile, 'bridge.sock');
  const statusFile = path.join(home.root, 'host-status');
  const manifestFile = path.join(home.root, '.local/share/quorvel/NativeMessagingHosts', `${kHostName}.json`);
  const link = path.join(home.root, '.config/chromium/NativeMessagingHosts', `${kHostName}.json`);
  let browser;
  let browserLog = '';
  let wrapperPid;
  let hostPid;

  before(async () => {
    const installed = await run(['install-host', '--browser', 'chromium', '--extension-id', id], env);
    assert.equal(installed.code, 0, installed.stderr);
    assert.match(installed.stdout, /^Registered the browser bridge for chromium\.$/m);
  });

  after(async () => {
    await processes.stopAll();
    home.remove();
  });

  test('install-host links the manifest where Chromium looks, and doctor sees it', async () => {
    assert.ok(lstatSync(link).isSymbolicLink());
    const manifest = JSON.parse(readFileSync(link, 'utf8'));
    assert.deepEqual([manifest.path, manifest.allowed_origins], [realpathSync(companion), [origin]]);
    const doctor = await run(['doctor', '--json'], env);
    assert.equal(doctor.code, 0);
    const report = JSON.parse(doctor.stdout);
    assert.equal(report.ready, true);
    const chromium = report.browsers.find((b) => b.id === 'chromium');
    assert.deepEqual(chromium,
      { id: 'chromium', installed: true, registered: true, manifest: manifestFile, origins: [origin], launcherPresent: true });
  });

  test('Chromium starts the host for the extension', async () => {
    // The registered manifest names a small launcher that runs the host and keeps its exit
    // status, which the browser does not show; it passes the browser's arguments unchanged.
    const registered = JSON.parse(readFileSync(link, 'utf8'));
    const launcher = path.join(home.root, 'host-launcher');
    writeFileSync(launcher, [
      '#!/bin/sh',
      `echo $$ > '${home.root}/host-launcher.pid'`,
      `printf '%s\\n' "$@" > '${home.root}/host-arguments'`,
      `'${companion}' "$@"`,
      `echo $? > '${statusFile}'`,
      '',
    ].join('\n'));
    chmodSync(launcher, 0o755);
    writeFileSync(manifestFile, JSON.stringify({ ...registered, path: launcher }, null, 2));

    browser = processes.start('chromium', [
      `--user-data-dir=${path.join(home.root, '.config/chromium')}`,
      `--load-extension=${extensionDir}`,
      '--no-sandbox', '--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--password-store=basic', '--enable-logging=stderr', 'about:blank',
    ], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    browser.stderr.setEncoding('utf8').on('data', (text) => (browserLog = (browserLog + text).slice(-20_000)));

    wrapperPid = Number(await waitFor('Chromium to start the host', () => {
      if (browser.exitCode !== null || browser.startError) {
        throw new Error(`Chromium did not run (${browser.startError ?? browser.exitCode}):\n${browserLog}`);
      }
      const pidFile = path.join(home.root, 'host-launcher.pid');
      return existsSync(pidFile) && readFileSync(pidFile, 'utf8').trim();
    }, { seconds: 60 }));
    processes.adopt(wrapperPid);
    hostPid = await waitFor('the host process', () => childPids(wrapperPid)[0]);
    processes.adopt(hostPid);
    assert.equal(readFileSync(path.join(home.root, 'host-arguments'), 'utf8'), `${origin}\n`);
    await waitFor('the bridge endpoint', () => canConnect(socketPath), { seconds: 30 });
  });

  test('tools are answered by the extension through the browser', async () => {
    const { client } = await connectClient(processes, { home: home.root, profile: kProfile });
    try {
      // The extension's handshake may still be on its way when the endpoint appears.
      const read = await waitFor('the extension to complete its handshake', async () => {
        const result = await client.callTool({ name: 'space_document_read', arguments: { id: kDocument } });
        return result.structuredContent?.error?.code === 'EXTENSION_OFFLINE' ? null : toolValue(result).value;
      }, { seconds: 30, stepMs: 500 });
      assert.equal(read.content, kContent);
      assert.equal(read.version, 4);
      assert.equal(read.collaboration.instructions, `Connected to companion 0.3.4 as ${origin}`);
      assert.deepEqual(read.comments.map((c) => c.id), ['c1']);

      const { value: found } = toolValue(await client.callTool({
        name: 'space_document_find', arguments: { docId: kDocument, version: 4, query: 'test extension' } }));
      const from = kContent.indexOf('test extension');
      assert.deepEqual(found.items.map((m) => [m.from, m.to, m.text]), [[from, from + 14, 'test extension']]);

      const suggest = (expected) => client.callTool({ name: 'space_suggest', arguments: {
        docId: kDocument, baseVersion: 4, from, to: from + 14, expected, replacement: 'sample extension' } });
      const { value: suggestion } = toolValue(await suggest('test extension'));
      assert.deepEqual([suggestion.id, suggestion.status, suggestion.replacement], [1, 'pending', 'sample extension']);
      // An error that the extension answers reaches the agent with its own code and message.
      const refused = await suggest('something else');
      assert.deepEqual(refused.structuredContent.error,
        { code: 'CONFLICT', faultDomain: 'core', message: 'The expected text is not at that range', details: {} });
    } finally {
      await client.close();
    }
  });

  // Chromium disconnects a host that writes a message longer than 1,048,576 bytes; the host
  // must write one of exactly that size and drop a longer one without losing the channel.
  test('the largest frame the host writes is one Chromium accepts', async () => {
    for (const [replyBytes, receivedBytes] of [[1_048_576, 1_048_576], [1_048_577, 0]]) {
      const response = await bounded(bridgeCall(socketPath,
        { id: `e2eSizedPing${replyBytes % 10_000}`, method: 'e2e.sizedPing', args: { replyBytes } }), 'the sized ping');
      assert.deepEqual(response.result, { replyBytes, receivedBytes }, JSON.stringify(response).slice(0, 500));
    }
  });

  test('closing the browser ends the host with status 0, and a new host can start', async () => {
    browser.kill('SIGTERM');
    await bounded(browser.exited, 'Chromium to close');
    const status = await waitFor('the host to end', () => existsSync(statusFile) && readFileSync(statusFile, 'utf8'));
    assert.equal(status, '0\n');
    assert.equal(isAlive(hostPid), false);
    assert.equal(await canConnect(socketPath), false);

    const host = processes.start(companion, ['host', origin], { env, stdio: ['pipe', 'ignore', 'pipe'] });
    await waitFor('a new host to open the endpoint', async () => {
      if (host.exitCode !== null) throw new Error(`the new host ended with status ${host.exitCode}`);
      return canConnect(socketPath);
    });
    host.stdin.end();
    assert.deepEqual(await bounded(host.exited, 'the new host to end'), { code: 0, signal: null });
  });
});

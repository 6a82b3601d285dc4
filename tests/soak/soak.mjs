// The soak run (scripts/soak calls it; the margins and their reasons are in that script's
// header): a sandbox serving a generated space, its random user and its host, eight MCP
// servers driven by random agents, faults injected at random, a model checking every answer,
// and threads and memory sampled throughout.
//
//   node tests/soak/soak.mjs --build DIR --seconds N [--seed N] [--agents N] [--documents N]
//                            [--user-pace MS] [--work DIR] [--keep] [--windows EXE]
//
// --build names the folder of the Linux quorvel-companion and quorvel-sandbox. With --windows
// the host and the MCP servers are the Windows EXE under wine (run this under
// scripts/with-wine); the sandbox stays the Linux one.
import { createWriteStream, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { spawn, spawnSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { parseArgs } from 'node:util';

import { McpServer } from './agent.mjs';
import { Agent, Shared, kTools } from './calls.mjs';
import { Model, kLogLagMs } from './model.mjs';
import { Random } from './random.mjs';
import { Sampler, figures } from './sampler.mjs';
import { generateSpace } from './space.mjs';

// Drift margins; scripts/soak says why each is what it is.
export const kHostRssMarginKiB = 4 * 1024;
export const kServerRssMarginKiB = 4 * 1024;
// AddressSanitizer (GCC 12) keeps about this much of its own for every thread ever started,
// detached ones included: a sanitizer build's margins grow by it per bridge call.
const kSanitizerBytesPerThread = 320;
const kQuarantineKiB = 8 * 1024; // as ASAN_OPTIONS below sets it
const kSampleEveryMs = 3000;
// Faults: the mean time between two of a kind, at most one host kill per this many seconds.
const kMeanBetween = { mcpKill: 20_000, hostKill: 60_000, outputPause: 30_000 };
// Host kills stop after this share of the run, so that the last host serves a long stretch
// before its threads and memory are compared with the first one's.
const kHostKillsUntil = 0.6;
// Two agents keep their server for the whole run: their memory is compared over all of it.
const kKeptServers = 2;
// Suggestions waiting for the user before the agents hold back new ones.
const kMostPending = 300;
// An answer that has not come this long after its request (output paused time excluded).
const kUnansweredMs = 90_000;

const { values: options } = parseArgs({
  options: {
    build: { type: 'string' },
    seconds: { type: 'string' },
    seed: { type: 'string', default: '20261216' },
    agents: { type: 'string', default: '8' },
    documents: { type: 'string', default: '300' },
    'user-pace': { type: 'string', default: '10' },
    work: { type: 'string' },
    windows: { type: 'string' },
    keep: { type: 'boolean', default: false },
  },
});
const seconds = Number(options.seconds);
const seed = Number(options.seed);
const agentCount = Number(options.agents);
if (!options.build || !(seconds > 0) || !Number.isSafeInteger(seed) || !(agentCount >= kKeptServers + 1)) {
  console.error('usage: node tests/soak/soak.mjs --build DIR --seconds N [--seed N] [--agents N>=3] [--documents N] [--work DIR]');
  process.exit(2);
}

const say = (text) => console.log(`soak: ${text}`);
const random = new Random(seed);
const work = options.work ?? mkdtempSync(path.join(tmpdir(), 'quorvel-soak-'));
mkdirSync(work, { recursive: true });
const home = path.join(work, 'home');
const spaceDir = path.join(work, 'space');
rmSync(spaceDir, { recursive: true, force: true });
mkdirSync(home, { recursive: true });
const profile = `soak-${process.pid}`;
const sandboxProgram = path.resolve(options.build, 'quorvel-sandbox');
const sanitized = /libasan/.test(spawnSync('ldd', [path.resolve(options.build, 'quorvel-companion')], { encoding: 'utf8' }).stdout ?? '');
// The program the sandbox starts as the host, and how the agents start their servers.
let companion = path.resolve(options.build, 'quorvel-companion');
let serverCommand = [companion, 'mcp'];
if (options.windows !== undefined) {
  const exe = path.resolve(options.windows);
  companion = path.join(work, 'companion-under-wine');
  writeFileSync(companion, `#!/bin/sh\nexec wine ${JSON.stringify(exe)} "$@"\n`, { mode: 0o755 });
  serverCommand = ['wine', exe, 'mcp'];
}
// Freed memory waits in AddressSanitizer's quarantine (256 MB by default) before it is used
// again: with a small one, resident memory shows what the program holds, not what the
// sanitizer keeps back. Recent frees are still checked.
const environment = {
  HOME: home,
  PATH: process.env.PATH ?? '/usr/bin:/bin',
  LANG: 'C.UTF-8',
  QUORVEL_BROWSER_PROFILE: profile,
  ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'quarantine_size_mb=8:thread_local_quarantine_size_kb=256',
  // A fixed threshold: blocks from 128 KiB up are mapped and unmapped on their own, instead of
  // glibc raising the threshold after the first 1 MiB message and keeping such blocks.
  GLIBC_TUNABLES: process.env.GLIBC_TUNABLES ?? 'glibc.malloc.mmap_threshold=131072',
};
// scripts/with-wine's prefix and quiet settings.
for (const name of ['WINEPREFIX', 'WINEDEBUG', 'WINEDLLOVERRIDES']) {
  if (process.env[name] !== undefined) environment[name] = process.env[name];
}

say(`seed ${seed} (--seed N to change it), ${seconds} s, ${agentCount} agents, build ${options.build}${sanitized ? ' (AddressSanitizer)' : ''}${options.windows ? `, the Windows ${options.windows} under wine` : ''}, work ${work}`);
const generated = generateSpace(random.fork(), spaceDir, { documents: Number(options.documents) });
const generatedSizes = new Map(generated.documents.map((d) => [d.path, d.bytes]));
say(`space: ${generated.documents.length} documents (${(generated.documents.reduce((n, d) => n + d.bytes, 0) / 1048576).toFixed(1)} MiB) in ${generated.folders.length} folders`);

const model = new Model();
const shared = new Shared(model, seed);
shared.knownFolders = generated.folders;
shared.generatedDocuments = generated.documents.length;
const faultCounts = { mcpKill: 0, hostKill: 0, outputPause: 0 };
const hostEndsExpected = { count: 0 };
let stopping = false;
const servers = new Map(); // slot -> McpServer
let hostPid = null;
const hostPids = [];
let hostRequests = 0; // requests the current host forwarded since it started, or since the baseline

// ---- the sandbox --------------------------------------------------------------------------

const sandbox = spawn(sandboxProgram, ['--profile', profile, '--companion', companion, '--reconnect',
  '--random-user', String(seed), '--user-pace', options['user-pace'], spaceDir], { env: environment, stdio: ['pipe', 'pipe', 'pipe'] });
let sandboxOut = '';
let sandboxErrTail = '';
sandbox.stdout.setEncoding('utf8').on('data', (text) => (sandboxOut += text));
let pendingErr = '';
sandbox.stderr.setEncoding('utf8').on('data', (text) => {
  pendingErr += text;
  const lines = pendingErr.split('\n');
  pendingErr = lines.pop();
  for (const line of lines) sandboxLine(line);
});
const sandboxEnded = new Promise((resolve) => sandbox.once('exit', (code, signal) => resolve({ code, signal })));
// Stopped by hand: nothing of the run may stay behind (the sandbox ends its host).
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    stopping = true;
    sandbox.kill('SIGTERM');
    for (const server of servers.values()) server.kill();
    say(`stopped by ${signal}; the run's folder: ${work}`);
    process.exit(130);
  });
}
sandboxEnded.then((end) => {
  if (!stopping) model.violation(`the sandbox ended during the run (${JSON.stringify(end)}); its log ends:\n${sandboxErrTail}`);
});

// The sandbox's whole log, for whoever looks into a finding.
const sandboxLog = createWriteStream(path.join(work, 'sandbox.log'));
function sandboxLine(line) {
  sandboxLog.write(line + '\n');
  sandboxErrTail = (sandboxErrTail + line + '\n').slice(-8000);
  if (model.userLine(line)) return;
  let m = /^quorvel-sandbox: started the host: .* \(pid (\d+), profile /.exec(line);
  if (m) {
    hostPid = Number(m[1]);
    hostPids.push(hostPid);
    hostRequests = 0;
    return;
  }
  // One line per request the host forwarded: one connection, one thread of the host.
  if (/^quorvel-sandbox: (?:[a-z][A-Za-z]*|quorvel\.runtime_status) .* -> /.test(line)) {
    ++hostRequests;
    return;
  }
  if (/^quorvel-sandbox: connected: /.test(line)) {
    const outage = shared.outages.find((o) => o.to === null);
    if (outage) outage.to = Date.now();
    return;
  }
  m = /^quorvel-sandbox: the host ended (.*); (starting it again|stopping)$/.exec(line);
  if (m) {
    if (hostEndsExpected.count > 0 && m[1] === 'by signal 9') {
      --hostEndsExpected.count;
    } else if (!stopping) {
      model.violation(`the host ended ${m[1]} without a fault that ends it; the log ends:\n${sandboxErrTail}`);
      shared.outages.push({ from: Date.now(), to: null });
    }
    return;
  }
  // The host writes its diagnostics and any sanitizer report to the standard error it shares
  // with the sandbox.
  if (/Sanitizer|runtime error:|^Quorvel: /.test(line)) model.violation(`the sandbox's log: ${line}`);
}

async function waitFor(what, probe, ms = 30000) {
  const deadline = Date.now() + ms;
  while (!probe()) {
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}; the sandbox's log ends:\n${sandboxErrTail}`);
    await sleep(50);
  }
}

// The sandbox's listing of its documents: "  space:REF  PATH  (version N, ...".
function listing(text) {
  const docs = [];
  for (const m of text.matchAll(/^ {2}(space:\S+) {2}(.+) {2}\(version (\d+), /gm)) {
    docs.push({ ref: m[1], id: decodeURIComponent(m[1].slice('space:'.length)), path: m[2], version: Number(m[3]) });
  }
  return docs;
}

await waitFor('the sandbox to serve its space', () => sandboxOut.includes('\nCommands:'), 120000);
for (const doc of listing(sandboxOut)) {
  model.addDocument({ id: doc.id, ref: doc.ref, path: doc.path, bytes: generatedSizes.get(doc.path) ?? 0 });
}
if (model.docs.size !== generated.documents.length) {
  model.violation(`the sandbox serves ${model.docs.size} documents of the ${generated.documents.length} generated`);
}

// ---- the agents ---------------------------------------------------------------------------


async function openServer(slot) {
  const server = new McpServer(serverCommand[0], serverCommand.slice(1), environment, (finding) => {
    if (!stopping || !/ended on its own/.test(finding)) model.violation(finding);
  });
  servers.set(slot, server);
  const answer = await server.request('initialize', {
    protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'quorvel-soak', version: '1' },
  });
  if (!answer.lost && answer.message?.result?.protocolVersion !== '2025-06-18') {
    model.violation(`initialize answered ${JSON.stringify(answer.message).slice(0, 200)}`);
  }
  server.notify('notifications/initialized');
  return server;
}

const agents = [];
for (let slot = 0; slot < agentCount; ++slot) {
  const agent = new Agent(slot, shared, random.fork(), openServer);
  await agent.ensureServer();
  agents.push(agent);
}

// One call of each kind, on every agent: what the run will do, done once before the baseline
// is taken (and again after the run, before the end is taken).
async function round(agent) {
  await agent.listFolders();
  await agent.read(agent.pickDocument({ small: true }));
  const large = [...model.docs.values()].filter((d) => d.bytes > 900_000 && d.bytes < 1_040_000);
  if (large.length > 0) await agent.read(agent.random.pick(large));
  await agent.find();
  await agent.readRange();
  await agent.listComments();
  await agent.suggest();
  await agent.suggestBatch();
  await agent.listSuggestions();
  await agent.create();
  await agent.invalid();
}

function targets() {
  const list = [];
  if (hostPid !== null) list.push({ role: 'host', slot: null, pid: hostPid });
  for (const [slot, server] of servers) if (!server.dead) list.push({ role: 'mcp', slot, pid: server.pid });
  return list;
}
const sampler = new Sampler(targets, kSampleEveryMs);

// Until every thread that a call started has ended (the host's connection threads, the
// servers' bridge workers, the heartbeat's among them, at most 15 s): with `reference`, until
// no process has more threads than there; without, until the counts have stayed the same
// for three seconds. Returns the processes still above their reference.
async function settle(reference = null) {
  const deadline = Date.now() + 45000;
  let last = '';
  let sameSince = Date.now();
  for (;;) {
    const now = targets().map((t) => ({ ...t, ...figures(t.pid) }));
    const busy = reference === null ? [] : now.filter((t) => {
      const before = reference.find((b) => b.role === t.role && b.slot === t.slot);
      return before !== undefined && t.threads > before.threads;
    });
    const counts = JSON.stringify(now.map((t) => t.threads));
    if (counts !== last) sameSince = Date.now();
    last = counts;
    const quiet = reference === null ? Date.now() - sameSince >= 3000 : busy.length === 0;
    if (quiet || Date.now() > deadline) return busy;
    await sleep(250);
  }
}

async function agentLoop(agent, until) {
  while (Date.now() < until) {
    const due = shared.retries.findIndex((r) => r.due <= Date.now());
    if (due !== -1) {
      const [retry] = shared.retries.splice(due, 1);
      ++shared.retryCounts.retried;
      if (retry.attempts > 30) {
        ++shared.retryCounts.uncertain;
        model.anonymous.push(retry.operation);
        continue;
      }
      await agent.write(retry.operation, retry.attempts);
      continue;
    }
    if (agent.burst) {
      // Output not read: several calls at once, their answers piling up in the pipe.
      agent.burst = false;
      const calls = [];
      for (let n = agent.random.int(2, 5); n > 0; --n) calls.push(agent.random.chance(0.5) ? agent.read() : agent.listSuggestions());
      calls.push(agent.read([...model.docs.values()].find((d) => d.bytes > 900_000 && d.bytes < 1_040_000) ?? agent.pickDocument()));
      await Promise.all(calls);
      continue;
    }
    let action = agent.random.weighted({
      read: 20, range: 5, find: 12, suggest: 20, batch: 8, suggestions: 12, comments: 8, folders: 4, create: 1, invalid: 8,
    });
    // While the user is behind, no new suggestions: the work stays the same over a long run
    // instead of piling up pending suggestions in every document read.
    if ((action === 'suggest' || action === 'batch') && model.pending > kMostPending) action = 'read';
    const run = {
      read: () => agent.read(), range: () => agent.readRange(), find: () => agent.find(), suggest: () => agent.suggest(),
      batch: () => agent.suggestBatch(), suggestions: () => agent.listSuggestions(), comments: () => agent.listComments(),
      folders: () => agent.listFolders(), create: () => agent.create(), invalid: () => agent.invalid(),
    }[action];
    await run();
    await sleep(agent.random.int(0, 30));
  }
}

// Every write still uncertain, retried until its outcome is known (or given up on).
async function drainRetries() {
  for (let pass = 0; pass < 20 && shared.retries.length > 0; ++pass) {
    const pending = shared.retries.splice(0);
    await Promise.all(pending.map((retry, i) => {
      ++shared.retryCounts.retried;
      return agents[i % agents.length].write(retry.operation, retry.attempts);
    }));
  }
  for (const retry of shared.retries.splice(0)) {
    ++shared.retryCounts.uncertain;
    model.anonymous.push(retry.operation);
  }
}

// The warm-up: one call of each kind on every agent, then the run's own load without faults
// for a while, so that the allocators (and the sanitizer's quarantine) have met the work at
// its heaviest before the start figures are taken.
const warmSeconds = Math.max(20, Math.min(180, seconds * 0.2));
say(`warming up (${warmSeconds} s of load without faults)`);
sampler.phase = 'warm';
sampler.start();
await Promise.all(agents.map((a) => round(a)));
const warmEnd = Date.now() + warmSeconds * 1000;
await Promise.all(agents.map((a) => agentLoop(a, warmEnd)));
await drainRetries();
sampler.stop();
await settle();
const baseline = sampler.take('baseline');
const baselineHostPid = hostPid;
hostRequests = 0;
for (const server of servers.values()) server.bridgeCalls = 0;
say(`baseline: ${baseline.map((s) => `${s.role}${s.slot ?? ''} ${s.threads} threads ${(s.rssKiB / 1024).toFixed(1)} MiB`).join(', ')}`);

// ---- the run ------------------------------------------------------------------------------

const startedAt = Date.now();
const endsAt = startedAt + seconds * 1000;
sampler.phase = 'load';
sampler.start();

// Faults at random times; the first of each kind early enough to come in a short run.
const faultTimers = [];
function schedule(kind, firstShare, act) {
  const next = (delay) => {
    const timer = setTimeout(async () => {
      if (Date.now() >= endsAt) return;
      await act();
      next(random.exponential(kMeanBetween[kind]));
    }, delay);
    faultTimers.push(timer);
  };
  next(Math.min(seconds * 1000 * firstShare, random.exponential(kMeanBetween[kind])));
}

schedule('mcpKill', 0.25, async () => {
  // A server in the middle of a call, a write when one is open; the kept ones are spared.
  const candidates = agents.filter((a) => a.slot >= kKeptServers && a.server !== null && !a.server.dead);
  let victim = null;
  for (let tries = 0; tries < 40 && victim === null; ++tries) {
    victim = candidates.find((a) => a.writing && a.server.openCalls > 0) ?? (tries > 20 ? candidates.find((a) => a.server.openCalls > 0) : null);
    if (victim === null) await sleep(50);
  }
  if (victim === null) return;
  ++faultCounts.mcpKill;
  victim.server.kill();
});

schedule('hostKill', 0.4, async () => {
  if (Date.now() > startedAt + seconds * 1000 * kHostKillsUntil || hostPid === null) return;
  if (shared.outages.some((o) => o.to === null)) return;
  ++faultCounts.hostKill;
  ++hostEndsExpected.count;
  shared.outages.push({ from: Date.now(), to: null });
  try {
    process.kill(hostPid, 'SIGKILL');
  } catch {
    --hostEndsExpected.count;
  }
});

const pausedUntil = new Map(); // slot -> time its output is read again
schedule('outputPause', 0.1, async () => {
  const agent = random.pick(agents);
  if (pausedUntil.has(agent.slot) || agent.server === null || agent.server.dead) return;
  ++faultCounts.outputPause;
  const server = agent.server;
  const ms = random.int(2000, 15000);
  pausedUntil.set(agent.slot, Date.now() + ms);
  server.pauseOutput();
  agent.burst = true;
  await sleep(ms);
  server.resumeOutput();
  agent.lastResume = Date.now();
  pausedUntil.delete(agent.slot);
});

// A call nobody answers is a finding (the bridge bounds every call to 15 s, the host's to 60 s).
const watchdog = setInterval(() => {
  model.expireWaits();
  for (const agent of agents) {
    const server = agent.server;
    if (server === null || server.dead || server.openCalls === 0 || pausedUntil.has(agent.slot)) continue;
    const oldest = server.oldestSentAt;
    if (oldest !== null && Date.now() - Math.max(oldest, agent.lastResume ?? 0) > kUnansweredMs && !agent.reportedStuck) {
      agent.reportedStuck = true;
      model.violation(`agent ${agent.slot}: a call sent ${((Date.now() - oldest) / 1000).toFixed(0)} s ago has no answer`);
    }
  }
}, 5000);

const progress = setInterval(() => {
  const calls = [...shared.counts.values()].reduce((n, c) => n + c.calls, 0);
  say(`${((Date.now() - startedAt) / 1000).toFixed(0)} s: ${calls} calls, faults ${JSON.stringify(faultCounts)}, ` +
      `${model.suggestions.size} suggestions stored (${model.pending} pending), ${model.docs.size} documents, violations ${model.violations.length}`);
}, Math.max(10000, Math.min(60000, seconds * 1000 / 6)));

say('running');
await Promise.all(agents.map((a) => agentLoop(a, endsAt)));
for (const t of faultTimers) clearTimeout(t);
while (pausedUntil.size > 0) await sleep(200);
clearInterval(progress);

// ---- settling down ------------------------------------------------------------------------

say('draining the writes still uncertain');
await drainRetries();
await waitFor('the host to be connected', () => !shared.outages.some((o) => o.to === null), 30000).catch((e) => model.violation(e.message));

say('settling');
const lingering = await settle(baseline);
for (const t of lingering) model.violation(`threads did not come back to idle: ${t.role}${t.slot ?? ''} (pid ${t.pid}) has ${t.threads}`);
sampler.stop();
await Promise.all(agents.map((a) => round(a)));
for (const t of await settle(baseline)) model.violation(`threads did not come back to idle after the last round: ${t.role}${t.slot ?? ''} has ${t.threads}`);
await settle();
const end = sampler.take('end');
clearInterval(watchdog);

// ---- the final word -----------------------------------------------------------------------

say('checking every stored suggestion and every created document');
const byDoc = new Map();
for (const s of model.suggestions.values()) {
  if (!byDoc.has(s.docId)) byDoc.set(s.docId, []);
  byDoc.get(s.docId).push(s);
}
const checker = agents[0];
const unexplained = [];
for (const [docId, stored] of byDoc) {
  const doc = model.docs.get(docId);
  const start = model.begin(docId);
  const out = await checker.call('space_suggestion_list', { docId: doc.ref });
  if (!out.ok) {
    model.violation(`final space_suggestion_list of ${docId}: ${out.code} ${out.message}`);
    continue;
  }
  const listed = out.value.suggestions;
  for (const s of stored) {
    const entries = listed.filter((e) => e.id === s.id);
    model.eventually(`final listing of ${docId}`, () => model.finalStatus(s.id, entries.length, entries[0]?.status, start));
  }
  for (const e of listed) {
    if (model.suggestions.has(e.id)) continue;
    unexplained.push({ docId, entry: e });
  }
}
// A suggestion nobody was told about must come from a write whose answer was lost.
for (const { docId, entry } of unexplained) {
  const from = model.anonymous.findIndex((op) => op.doc?.id === docId &&
    (op.kind === 'batch' ? op.args.suggestions : [op.args]).some((i) => i.expected === entry.expected && i.replacement === entry.replacement &&
      (i.operationId === undefined || i.operationId === entry.operationId)));
  if (from === -1) model.violation(`suggestion ${entry.id} on ${docId} was stored, but no agent wrote it: ${JSON.stringify(entry).slice(0, 300)}`);
}

// What was known before the sandbox lists its documents: the user goes on typing meanwhile.
const floors = new Map([...model.docs.values()].map((d) => [d.id, { floor: d.floor, from: d.floorFrom }]));
const before = sandboxOut.length;
sandbox.stdin.write('docs\n');
await waitFor('the sandbox to list its documents', () => /\n$/.test(sandboxOut) && listing(sandboxOut.slice(before)).length >= model.docs.size, 30000)
  .catch((e) => model.violation(e.message));
const finalDocs = listing(sandboxOut.slice(before));
const tokens = new Map();
for (const doc of finalDocs) {
  const known = floors.get(doc.id);
  if (known !== undefined && doc.version < known.floor) {
    model.violation(`document ${doc.id} (${doc.path}) is at version ${doc.version} in the sandbox's listing after ${known.from} saw ${known.floor}`);
  }
  const m = /(?:^|\/)Soak (\d+-\d+)(?: \(\d+\))?\.md$/.exec(doc.path);
  if (m) tokens.set(m[1], [...(tokens.get(m[1]) ?? []), doc.id]);
}
for (const [token, record] of model.creates) {
  const made = tokens.get(token) ?? [];
  tokens.delete(token);
  if (record.state === 'stored' && (made.length !== 1 || made[0] !== record.docId)) {
    model.violation(`create ${token} (operation ${record.operationId}) answered ${record.docId}; the space holds ${JSON.stringify(made)}`);
  } else if (record.state === 'refused' && made.length !== 0) {
    model.violation(`create ${token} was refused, yet the space holds ${JSON.stringify(made)}`);
  } else if (made.length > 1) {
    model.violation(`create ${token} (operation ${record.operationId}, ${record.state}) made ${made.length} documents`);
  }
}
for (const [token, made] of tokens) model.violation(`documents ${JSON.stringify(made)} of create ${token}, which no agent made`);

const waitUntil = Date.now() + kLogLagMs;
while (model.waiting > 0 && Date.now() < waitUntil) await sleep(200);
model.expireWaits(true);

// ---- the end ------------------------------------------------------------------------------

stopping = true;
const closed = await Promise.all([...servers.values()].filter((s) => !s.dead).map(async (s) => ({ pid: s.pid, ended: await s.close(), stderr: s.stderr })));
for (const c of closed) {
  if (c.ended.code !== 0) model.violation(`MCP server ${c.pid} ended with ${JSON.stringify(c.ended)} when its input closed:\n${c.stderr}`);
  else if (/Sanitizer|runtime error:/.test(c.stderr)) model.violation(`MCP server ${c.pid} reported:\n${c.stderr}`);
}
sandbox.kill('SIGTERM');
const sandboxEnd = await Promise.race([sandboxEnded, sleep(20000).then(() => null)]);
if (sandboxEnd === null || sandboxEnd.code !== 0) model.violation(`the sandbox ended with ${JSON.stringify(sandboxEnd)}; its log ends:\n${sandboxErrTail}`);

// ---- the report ---------------------------------------------------------------------------

await new Promise((resolve) => sandboxLog.end(resolve));
writeFileSync(path.join(work, 'sandbox.out'), sandboxOut);
const seriesFile = path.join(work, 'series.csv');
writeFileSync(seriesFile, sampler.csv());

const lines = [];
lines.push(`seed ${seed}, ${((Date.now() - startedAt) / 60000).toFixed(1)} minutes of load (${seconds} s asked)`);
lines.push('calls per tool, warm-up included (calls: answered / tool errors / lost with their server; deliberately invalid):');
for (const tool of kTools) {
  const c = shared.counts.get(tool);
  lines.push(`  ${tool.padEnd(24)} ${String(c.calls).padStart(7)}: ${c.ok} / ${c.refused} / ${c.lost}; invalid ${c.invalid}`);
}
lines.push(`faults injected: MCP server killed mid-call ${faultCounts.mcpKill}, host killed and started again ${faultCounts.hostKill} ` +
  `(${hostPids.length} hosts in all), output not read for a while ${faultCounts.outputPause}`);
lines.push(`uncertain writes retried: ${shared.retryCounts.retried} retries; then stored ${shared.retryCounts.stored}, refused ${shared.retryCounts.refused}, ` +
  `still uncertain ${shared.retryCounts.uncertain}; answers lost without an operation ID ${model.anonymous.length}`);
lines.push(`the user: accepted ${model.userActions.accepted}, rejected ${model.userActions.rejected}, edited ${model.userActions.edited}, commented ${model.userActions.commented}; ` +
  `${model.suggestions.size} suggestions stored, ${[...model.creates.values()].filter((c) => c.state === 'stored').length} documents created ` +
  `(then ${shared.replays} creates replayed with their operation ID)`);

// start = the baseline after the warm-up, peak = the most of any sample, end = after the run
// settled and the same warm-up round ran again.
const mib = (kib) => (kib / 1024).toFixed(1);
const drift = [];
function series(label, filter) {
  const all = sampler.samples.filter(filter);
  const start = all.find((s) => s.phase === 'baseline' && baseline.includes(s)) ?? all[0];
  const last = end.find(filter);
  if (start === undefined || last === undefined) return null;
  const peakRss = Math.max(...all.map((s) => s.rssKiB));
  const peakThreads = Math.max(...all.map((s) => s.threads));
  lines.push(`  ${label.padEnd(14)} threads ${start.threads} / ${peakThreads} / ${last.threads}   RSS MiB ${mib(start.rssKiB)} / ${mib(peakRss)} / ${mib(last.rssKiB)}` +
    `   (pid ${start.pid}${last.pid !== start.pid ? ` then ${last.pid}` : ''})`);
  return { start, last };
}
lines.push('threads and RSS, start / peak / end:');
// A sanitizer build's own memory on top of the margin: its quarantine, which fills between
// the two idle points, and its record of every thread started.
const allowance = (threads) => (sanitized ? kQuarantineKiB + Math.ceil((threads * kSanitizerBytesPerThread) / 1024) : 0);
const host = series('host', (s) => s.role === 'host');
if (host !== null) {
  const margin = kHostRssMarginKiB + allowance(hostRequests);
  if (host.last.threads > host.start.threads) drift.push(`host threads ${host.start.threads} -> ${host.last.threads}`);
  if (host.last.rssKiB > host.start.rssKiB + margin) drift.push(`host RSS ${mib(host.start.rssKiB)} -> ${mib(host.last.rssKiB)} MiB (margin ${mib(margin)})`);
}
for (let slot = 0; slot < agentCount; ++slot) {
  const s = series(`mcp ${slot}${slot < kKeptServers ? ' (kept)' : ''}`, (x) => x.role === 'mcp' && x.slot === slot);
  if (s === null) continue;
  const server = servers.get(slot);
  // The heartbeat adds one bridge call a minute.
  const margin = kServerRssMarginKiB + allowance(server.bridgeCalls + (Date.now() - server.startedAt) / 60000 + 1);
  if (s.last.threads > s.start.threads) drift.push(`MCP server ${slot} threads ${s.start.threads} -> ${s.last.threads}`);
  if (s.last.rssKiB > s.start.rssKiB + margin) drift.push(`MCP server ${slot} RSS ${mib(s.start.rssKiB)} -> ${mib(s.last.rssKiB)} MiB (margin ${mib(margin)})`);
}
lines.push(`  (host pid at the start ${baselineHostPid}; the whole series: ${seriesFile})`);
lines.push(`drift (threads back to idle; RSS within ${mib(kHostRssMarginKiB)} MiB for the host, ${mib(kServerRssMarginKiB)} MiB per MCP server` +
  (sanitized ? `, plus the sanitizer's quarantine of ${mib(kQuarantineKiB)} MiB and ${kSanitizerBytesPerThread} bytes per thread started: ${hostRequests} in the last host` : '') +
  `): ${drift.length === 0 ? 'none' : drift.join('; ')}`);
lines.push(`invariant violations: ${model.violations.length}`);
for (const v of model.violations.slice(0, 50)) lines.push(`  - ${v}`);
if (model.violations.length > 50) lines.push(`  ... and ${model.violations.length - 50} more`);
for (const line of lines) say(line);
writeFileSync(path.join(work, 'report.txt'), lines.join('\n') + '\n' + model.violations.slice(50).map((v) => `  - ${v}\n`).join(''));

const failed = model.violations.length > 0 || drift.length > 0;
if (!failed && !options.keep && options.work === undefined) rmSync(work, { recursive: true, force: true });
else say(`kept ${work}`);
process.exit(failed ? 1 : 0);

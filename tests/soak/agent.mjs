// One MCP server process (`quorvel-companion mcp`) and the agent's side of its standard
// streams: JSON-RPC requests out, one answer line each back, in order. The agent can be told
// to stop reading for a while (its answers pile up in the pipe and the server blocks writing
// them) and can lose its server to a kill, which settles every open call as lost.
import { spawn } from 'node:child_process';

export class McpServer {
  #child;
  #open = []; // calls waiting for their answer, oldest first: {id, resolve, sentAt}
  #nextId = 1;
  #buffered = [];
  #bufferedBytes = 0;
  #stderr = '';
  #killedByUs = false;
  #onFinding;
  dead = false;
  exited;

  // `onFinding(text)` hears what the model must know: an answer to no call, a line that is
  // not JSON-RPC, an end that nobody caused.
  constructor(command, args, env, onFinding) {
    this.#onFinding = onFinding;
    this.#child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.pid = this.#child.pid;
    this.startedAt = Date.now();
    // Bridge calls that the tool calls through this server made (each on a thread of its
    // own), since it started or since the baseline.
    this.bridgeCalls = 0;
    this.#child.stdout.on('data', (chunk) => this.#take(chunk));
    this.#child.stderr.setEncoding('utf8').on('data', (text) => {
      this.#stderr = (this.#stderr + text).slice(-20000);
    });
    this.#child.stdin.on('error', () => {}); // a killed server closes its input under us
    // Its answers may still be in the pipe when it has ended: the calls still open are lost
    // only once its output is read to the end ('close' comes after 'exit' and the streams).
    this.#child.once('exit', () => {
      this.dead = true;
      this.#child.stdout.resume();
    });
    this.exited = new Promise((resolve) => {
      this.#child.once('close', (code, signal) => {
        this.dead = true;
        for (const call of this.#open.splice(0)) call.resolve({ lost: true });
        if (!this.#killedByUs) {
          this.#onFinding(`MCP server ${this.pid} ended on its own (status ${code}, signal ${signal}); its standard error:\n${this.#stderr}`);
        } else if (/Sanitizer|runtime error:/.test(this.#stderr)) {
          this.#onFinding(`MCP server ${this.pid} reported a sanitizer finding:\n${this.#stderr}`);
        }
        resolve({ code, signal });
      });
    });
  }

  get stderr() {
    return this.#stderr;
  }

  get openCalls() {
    return this.#open.length;
  }

  get oldestSentAt() {
    return this.#open[0]?.sentAt ?? null;
  }

  // Sends one request; resolves with {message} (the answer), or {lost: true} when the server
  // ended first.
  request(method, params) {
    if (this.dead) return Promise.resolve({ lost: true });
    const id = this.#nextId++;
    const line = JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n';
    return new Promise((resolve) => {
      this.#open.push({ id, resolve, sentAt: Date.now() });
      this.#child.stdin.write(line);
    });
  }

  notify(method, params) {
    this.#child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method, params }) + '\n');
  }

  // Stops reading the server's output (pipe and all) until resume().
  pauseOutput() {
    this.#child.stdout.pause();
  }

  resumeOutput() {
    this.#child.stdout.resume();
  }

  kill() {
    this.#killedByUs = true;
    this.#child.kill('SIGKILL');
  }

  // Ends the server the way an agent's host does: by closing its input.
  async close() {
    this.#killedByUs = true;
    this.#child.stdin.end();
    const timer = setTimeout(() => this.#child.kill('SIGKILL'), 10000);
    const ended = await this.exited;
    clearTimeout(timer);
    // What it wrote last (a sanitizer's report) may still be on its way.
    await new Promise((resolve) => {
      if (this.#child.stderr.readableEnded) resolve();
      this.#child.stderr.once('end', resolve);
      setTimeout(resolve, 2000);
    });
    return ended;
  }

  #take(chunk) {
    let start = 0;
    for (let at = chunk.indexOf(10); at !== -1; at = chunk.indexOf(10, start)) {
      this.#buffered.push(chunk.subarray(start, at));
      this.#line(Buffer.concat(this.#buffered, this.#bufferedBytes + at - start).toString('utf8'));
      this.#buffered = [];
      this.#bufferedBytes = 0;
      start = at + 1;
    }
    if (start < chunk.length) {
      this.#buffered.push(chunk.subarray(start));
      this.#bufferedBytes += chunk.length - start;
    }
  }

  #line(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      this.#onFinding(`MCP server ${this.pid} wrote a line that is not JSON: ${text.slice(0, 200)}`);
      return;
    }
    const call = this.#open.shift();
    if (call === undefined) {
      this.#onFinding(`MCP server ${this.pid} answered when no call was open: ${text.slice(0, 300)}`);
      return;
    }
    // The server answers one request at a time, in order: the answer must carry the ID of the
    // oldest open call.
    if (message?.id !== call.id) {
      this.#onFinding(`MCP server ${this.pid} answered call ${call.id} with the ID ${JSON.stringify(message?.id)}: ${text.slice(0, 300)}`);
    }
    call.resolve({ message, bytes: text.length });
  }
}

// A tool result in one shape: {ok, value} for a success, {ok: false, code, message, text} for
// a tool error (`code` is null for the plain validation form), {lost} when the server ended,
// {protocol} for a JSON-RPC error.
export function toolOutcome(answer) {
  if (answer.lost) return { lost: true };
  const { message } = answer;
  if (message.error !== undefined) return { protocol: message.error };
  const result = message.result;
  const text = result?.content?.[0]?.text;
  if (result?.isError === true) {
    const error = result.structuredContent?.error;
    if (error === undefined) return { ok: false, code: null, message: text, text };
    return { ok: false, code: error.code, message: error.message, details: error.details, faultDomain: error.faultDomain, text };
  }
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return { malformed: `the result's text is not JSON: ${String(text).slice(0, 200)}` };
  }
  return { ok: true, value, structured: result.structuredContent };
}

// Every process an end-to-end test starts is registered here, so that the test's cleanup can
// end each one by its PID, whether the test passed, failed or timed out.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Polls until `probe` returns a truthy value; a bound on a hang, not a timing assertion.
export async function waitFor(what, probe, { seconds = 30, stepMs = 100 } = {}) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up after ${seconds} s waiting for ${what}`);
    await sleep(stepMs);
  }
}

// `promise`, or a failure naming `what` when it has not settled within `seconds`.
export async function bounded(promise, what, seconds = 30) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`gave up after ${seconds} s waiting for ${what}`)), seconds * 1000);
  });
  try {
    return await Promise.race([promise, expired]);
  } finally {
    clearTimeout(timer);
  }
}

// The PIDs of the processes whose parent is `pid`, read from /proc.
export function childPids(pid) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The command name in field 2 may hold blanks and parentheses; fields after it do not.
      const stat = readFileSync(`/proc/${name}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid) found.push(Number(name));
    } catch {
      // The process ended while we looked.
    }
  }
  return found;
}

export class Processes {
  #pids = new Set();

  // Starts a child and resolves `child.exited` with {code, signal} when it ends.
  start(command, args, options = {}) {
    const child = spawn(command, args, options);
    child.exited = new Promise((resolve) => {
      child.once('exit', (code, signal) => resolve({ code, signal }));
      child.once('error', (error) => {
        child.startError = error;
        resolve({ code: null, signal: null, error });
      });
    });
    if (child.pid !== undefined) this.#pids.add(child.pid);
    return child;
  }

  // A process started on our behalf by another program (the SDK's transport, the browser).
  adopt(pid) {
    if (pid !== undefined && pid !== null) this.#pids.add(pid);
  }

  // SIGTERM to each one still running, then SIGKILL to whatever has not gone after `graceMs`.
  async stopAll(graceMs = 5000) {
    const running = [...this.#pids].filter(isAlive);
    for (const pid of running) process.kill(pid, 'SIGTERM');
    const deadline = Date.now() + graceMs;
    while (running.some(isAlive) && Date.now() < deadline) await sleep(100);
    for (const pid of running.filter(isAlive)) process.kill(pid, 'SIGKILL');
    this.#pids.clear();
  }
}

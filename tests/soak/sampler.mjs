// Threads and resident memory of the processes under test, from /proc/<pid>/status, taken
// every few seconds into one series.
import { readFileSync } from 'node:fs';

export function figures(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'latin1');
    const threads = Number(/^Threads:\s+(\d+)/m.exec(status)?.[1]);
    const rssKiB = Number(/^VmRSS:\s+(\d+)/m.exec(status)?.[1]);
    // A zombie has no memory left to show: it is gone.
    if (!Number.isFinite(threads) || !Number.isFinite(rssKiB) || /^State:\s+Z/m.test(status)) return null;
    return { threads, rssKiB };
  } catch {
    return null;
  }
}

export class Sampler {
  samples = []; // {t (seconds since the start), role, slot, pid, threads, rssKiB, phase}
  #timer = null;
  #startedAt;

  // `targets()` gives the processes to sample now: [{role, slot, pid}].
  constructor(targets, everyMs) {
    this.targets = targets;
    this.everyMs = everyMs;
    this.#startedAt = Date.now();
  }

  // One sample of every target now, marked with `phase`.
  take(phase) {
    const t = (Date.now() - this.#startedAt) / 1000;
    const taken = [];
    for (const target of this.targets()) {
      const got = figures(target.pid);
      if (got === null) continue;
      const sample = { t, phase, ...target, ...got };
      this.samples.push(sample);
      taken.push(sample);
    }
    return taken;
  }

  // Samples every `everyMs`, marked with whatever `phase` is at the time.
  phase = 'load';

  start() {
    this.#timer = setInterval(() => this.take(this.phase), this.everyMs);
  }

  stop() {
    clearInterval(this.#timer);
  }

  csv() {
    const lines = ['seconds,phase,role,slot,pid,threads,rss_kib'];
    for (const s of this.samples) lines.push([s.t.toFixed(1), s.phase, s.role, s.slot ?? '', s.pid, s.threads, s.rssKiB].join(','));
    return lines.join('\n') + '\n';
  }
}

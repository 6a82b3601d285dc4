// Where the programs under test are, and a private home for each test so that no bridge
// endpoint or registration of this machine's user is touched.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

// scripts/e2e passes the folder of the built Linux programs; build/linux-test otherwise.
export const buildDir = path.resolve(process.env.QUORVEL_E2E_BUILD ?? path.join(repoRoot, 'build/linux-test'));
export const companion = path.join(buildDir, 'quorvel-companion');
export const sandbox = path.join(buildDir, 'quorvel-sandbox');
export const extensionDir = path.join(repoRoot, 'tests/e2e/extension');
export const profileVariable = 'QUORVEL_BROWSER_PROFILE';

export function makeHome() {
  const root = mkdtempSync(path.join(tmpdir(), 'quorvel-e2e-'));
  return { root, remove: () => rmSync(root, { recursive: true, force: true }) };
}

// The whole environment of a program under test: nothing of ours leaks in (no XDG folders,
// no USERPROFILE), so the program finds only what the test made.
export function environmentFor(home, profile) {
  const env = { HOME: home, PATH: process.env.PATH ?? '/usr/bin:/bin', LANG: 'C.UTF-8' };
  if (profile !== undefined) env[profileVariable] = profile;
  return env;
}

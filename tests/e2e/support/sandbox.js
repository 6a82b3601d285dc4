// Starts quorvel-sandbox on a folder of Markdown, as the browser and the extension stand-in,
// and reads the references it prints for the documents it serves.
import { environmentFor, sandbox, companion } from './environment.js';
import { waitFor } from './processes.js';

export async function startSandbox(processes, { home, profile, folder }) {
  const child = processes.start(sandbox, ['--profile', profile, '--companion', companion, folder], {
    env: environmentFor(home),
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let out = '';
  let log = '';
  child.stdout.setEncoding('utf8').on('data', (text) => (out += text));
  child.stderr.setEncoding('utf8').on('data', (text) => (log += text));
  let ended = null;
  child.exited.then((status) => (ended = status));
  // The listing follows the host's acceptance of the handshake and ends with the help line.
  await waitFor('the sandbox to serve its space', () => {
    if (ended) throw new Error(`the sandbox ended (${JSON.stringify(ended)}); its log:\n${log}`);
    return out.includes('\nCommands:');
  });
  const references = new Map();
  for (const match of out.matchAll(/^ {2}(space:\S+) {2}(.+) {2}\(version \d+/gm)) references.set(match[2], match[1]);
  return {
    child,
    references,
    log: () => log,
    // The sandbox ends its host (by closing the host's input) before it exits.
    async stop() {
      child.kill('SIGTERM');
      return child.exited;
    },
  };
}

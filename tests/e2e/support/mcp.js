// Connects the official MCP SDK client to `quorvel-companion mcp`, started as an agent's host
// starts it: by the SDK's stdio transport, with the environment it is given.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { companion, environmentFor } from './environment.js';

export async function connectClient(processes, { home, profile }) {
  const transport = new StdioClientTransport({
    command: companion,
    args: ['mcp'],
    // Without `env` the SDK passes only HOME, PATH and a few more of the test's own variables.
    env: environmentFor(home, profile),
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr?.setEncoding('utf8').on('data', (text) => (stderr += text));
  const client = new Client({ name: 'quorvel-e2e', version: '1.0.0' });
  await client.connect(transport);
  processes.adopt(transport.pid);
  return { client, transport, stderr: () => stderr };
}

// The value of a successful tool result: its text and its structuredContent must agree.
export function toolValue(result) {
  if (result.isError) throw new Error(`the tool failed: ${JSON.stringify(result)}`);
  const value = JSON.parse(result.content[0].text);
  return { value, structured: result.structuredContent };
}

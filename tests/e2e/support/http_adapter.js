// Serves `quorvel-companion mcp` over MCP's Streamable HTTP, for checkers that speak only HTTP:
// each HTTP session gets its own child `quorvel-companion mcp`, started by the SDK's stdio
// transport, and every JSON-RPC message is relayed unchanged in both directions.
import { randomUUID } from 'node:crypto';
import { createServer } from 'node:http';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { companion, environmentFor } from './environment.js';

export async function startHttpAdapter(processes, { home, profile }) {
  const sessions = new Map(); // session ID -> {http, child}
  // Whatever either SDK transport could not take from our program (a line that is not a
  // JSON-RPC message, a message the HTTP side could not route) is a finding of the test.
  const faults = [];

  async function openSession() {
    const child = new StdioClientTransport({
      command: companion,
      args: ['mcp'],
      env: environmentFor(home, profile),
      stderr: 'pipe',
    });
    const http = new StreamableHTTPServerTransport({
      sessionIdGenerator: randomUUID,
      onsessioninitialized: (id) => sessions.set(id, { http, child }),
    });
    child.onmessage = (message) =>
      http.send(message).catch((error) => faults.push(`to the HTTP client: ${error.message}`));
    child.onerror = (error) => faults.push(`from quorvel-companion mcp: ${error.message}`);
    http.onmessage = (message) =>
      child.send(message).catch((error) => faults.push(`to quorvel-companion mcp: ${error.message}`));
    http.onclose = () => {
      if (http.sessionId) sessions.delete(http.sessionId);
      void child.close();
    };
    await child.start();
    processes.adopt(child.pid);
    return http;
  }

  const server = createServer(async (request, response) => {
    try {
      const id = request.headers['mcp-session-id'];
      if (id !== undefined) {
        const known = sessions.get(id);
        if (known) return await known.http.handleRequest(request, response);
        return response.writeHead(404, { 'content-type': 'application/json' }).end(
          JSON.stringify({ jsonrpc: '2.0', id: null, error: { code: -32001, message: 'Session not found' } }));
      }
      // Without a session only an initialize is taken; the transport itself refuses the rest,
      // and then its child has no session to serve.
      const http = await openSession();
      await http.handleRequest(request, response);
      if (http.sessionId === undefined) await http.close();
    } catch (error) {
      faults.push(`adapter: ${error.message}`);
      if (!response.headersSent) response.writeHead(500).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();

  return {
    url: `http://127.0.0.1:${port}/mcp`,
    faults,
    async close() {
      const closed = new Promise((resolve) => server.close(resolve));
      server.closeAllConnections();
      await closed;
      await Promise.all([...sessions.values()].map(({ http }) => http.close()));
    },
  };
}

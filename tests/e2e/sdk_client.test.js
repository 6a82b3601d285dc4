// The official MCP SDK client drives `quorvel-companion mcp` against a document space served
// by quorvel-sandbox: the handshake, the tool list, every tool on its main path and on one
// failure, the skill as a resource, and the skills methods that the SDK has no helper for.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { McpError, ResultSchema } from '@modelcontextprotocol/sdk/types.js';
import Ajv2020 from 'ajv/dist/2020.js';
import { makeHome } from './support/environment.js';
import { connectClient, toolValue } from './support/mcp.js';
import { Processes } from './support/processes.js';
import { startSandbox } from './support/sandbox.js';

const kProfile = 'e2e-sdk';
const kSkillUri = 'skill://quorvel-review/SKILL.md';
// A surrogate pair before the text that the tools address, so that UTF-16 offsets, UTF-8
// byte offsets and code point counts all differ.
const kIntro = '# Intro 🦊\n\nThe quick brown fox jumps over the lazy dog.\nThe fox returns.\n';

function writeSpace(folder) {
  mkdirSync(path.join(folder, '.quorvel'), { recursive: true });
  mkdirSync(path.join(folder, 'Guides/.quorvel'), { recursive: true });
  writeFileSync(path.join(folder, 'Guides/Intro.md'), kIntro);
  writeFileSync(path.join(folder, 'Guides/.quorvel/Intro.comments.json'),
    JSON.stringify([{ quote: 'lazy dog', body: 'Is the dog really lazy?' }]));
  writeFileSync(path.join(folder, 'Guides/.quorvel/Intro.instructions.md'), 'Keep it short.\n');
  writeFileSync(path.join(folder, '.quorvel/instructions.md'), 'Write in plain English.\n');
}

// The UTF-16 range of `text` in the document: JavaScript strings index in UTF-16 units.
function rangeOf(text, nth = 0) {
  let from = -1;
  for (let i = 0; i <= nth; ++i) from = kIntro.indexOf(text, from + 1);
  assert.ok(from >= 0, `${text} is in the document`);
  return { from, to: from + text.length };
}

describe('the official MCP SDK client', { timeout: 120_000 }, () => {
  const processes = new Processes();
  const home = makeHome();
  let sandbox;
  let session;
  let client;
  let doc;

  before(async () => {
    const folder = path.join(home.root, 'space');
    writeSpace(folder);
    sandbox = await startSandbox(processes, { home: home.root, profile: kProfile, folder });
    doc = sandbox.references.get('Guides/Intro.md');
    assert.match(doc ?? '', /^space:/);
    session = await connectClient(processes, { home: home.root, profile: kProfile });
    client = session.client;
  });

  after(async () => {
    await client?.close();
    await sandbox?.stop();
    await processes.stopAll();
    home.remove();
  });

  test('initialize: server info, capabilities and instructions', () => {
    assert.deepEqual(client.getServerVersion(), { name: 'Quorvel', version: '0.3.4' });
    const capabilities = client.getServerCapabilities();
    assert.deepEqual(capabilities.tools, { listChanged: true });
    assert.deepEqual(capabilities.resources, { listChanged: true });
    assert.match(client.getInstructions(), /^[^\n]*space_document_create/);
  });

  test('tools/list: eight tools whose schemas compile as JSON Schema 2020-12', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), [
      'space_document_create', 'space_document_read', 'space_document_find', 'space_folder_list',
      'space_comment_list', 'space_suggest', 'space_suggestion_list', 'space_suggest_batch',
    ]);
    const ajv = new Ajv2020({ strict: true, allErrors: true });
    for (const tool of tools) {
      assert.equal(tool.inputSchema.$schema, 'https://json-schema.org/draft/2020-12/schema', tool.name);
      assert.doesNotThrow(() => ajv.compile(tool.inputSchema), tool.name);
    }
  });

  // What a client shows and asks before a call: the SDK's own tool type keeps the title and
  // the behaviour hints. No tool removes anything; only the readers are read-only.
  test('tools/list: every tool has a title and hints the SDK keeps', async () => {
    const { tools } = await client.listTools();
    const writers = ['space_document_create', 'space_suggest', 'space_suggest_batch'];
    for (const tool of tools) {
      assert.match(tool.title ?? '', /^[A-Z][a-z]+( [a-z]+)*$/, tool.name);
      const reads = !writers.includes(tool.name);
      assert.deepEqual(tool.annotations, {
        title: tool.title, readOnlyHint: reads, destructiveHint: false, idempotentHint: reads,
        openWorldHint: false,
      }, tool.name);
    }
  });

  // Each tool on its main path, in an order where later calls build on earlier ones. Every
  // argument object must also satisfy the schema the server advertised for it.
  test('tools/call: every tool on its main path', async () => {
    const { tools } = await client.listTools();
    const ajv = new Ajv2020({ strict: false });
    const call = async (name, args) => {
      const schema = tools.find((t) => t.name === name).inputSchema;
      assert.ok(ajv.validate(schema, args), `${name} ${JSON.stringify(ajv.errors)}`);
      const { value, structured } = toolValue(await client.callTool({ name, arguments: args }));
      assert.deepEqual(structured, value, `${name}: structuredContent equals the text`);
      return value;
    };

    const folders = await call('space_folder_list', {});
    assert.deepEqual(folders.items.map((f) => f.path), ['Guides']);

    const read = await call('space_document_read', { id: doc });
    assert.equal(read.content, kIntro);
    assert.equal(read.reference, doc);
    assert.equal(read.collaboration.instructions, 'Write in plain English.\n\nKeep it short.');
    assert.deepEqual(read.comments.map((c) => [c.quote, c.status]), [['lazy dog', 'pending']]);
    const version = read.version;

    const range = await call('space_document_read', { id: doc, version, ...rangeOf('quick brown') });
    assert.equal(range.content, 'quick brown');

    const found = await call('space_document_find', { docId: doc, version, query: 'FOX', caseSensitive: false });
    assert.deepEqual(found.items.map(({ from, to, text }) => ({ from, to, text })),
      [{ ...rangeOf('fox'), text: 'fox' }, { ...rangeOf('fox', 1), text: 'fox' }]);

    const comments = await call('space_comment_list', { docId: doc });
    assert.equal(comments.total, 1);
    assert.equal(comments.pending, 1);
    const commentId = comments.items[0].id;

    const single = await call('space_suggest', {
      docId: doc, baseVersion: version, ...rangeOf('lazy'), expected: 'lazy', replacement: 'sleepy',
      explanation: 'Answers the comment.', author: 'agent', commentId,
    });
    assert.equal(single.reference, doc);

    const batch = await call('space_suggest_batch', {
      docId: doc, baseVersion: version,
      suggestions: [
        { ...rangeOf('quick'), expected: 'quick', replacement: 'swift' },
        { ...rangeOf('returns'), expected: 'returns', replacement: 'comes back' },
      ],
    });
    assert.equal(batch.suggestions.length, 2);

    const pending = await call('space_suggestion_list', { docId: doc, status: 'pending' });
    assert.deepEqual(pending.suggestions.map((s) => s.replacement).sort(), ['comes back', 'sleepy', 'swift']);
    assert.equal(pending.reference, doc);

    const created = await call('space_document_create', { text: '# Notes\n\nNew.\n', path: 'Guides' });
    assert.equal(created.path, 'Guides');
    assert.equal(created.parentId, folders.items[0].id);
    assert.equal((await call('space_document_read', { id: created.reference })).content, '# Notes\n\nNew.\n');
  });

  // One failure per tool. The SDK must take both result forms: the validation form (text and
  // isError only) and the full form (the error object as text and as structuredContent).
  const failures = [
    { name: 'space_document_create', args: () => ({ text: 'x', path: 'Nowhere' }), code: 'FOLDER_NOT_FOUND' },
    { name: 'space_document_read', args: () => ({ id: '' }), validation: 'space_document_read: id' },
    { name: 'space_document_find', args: () => ({ docId: doc, version: 99, query: 'fox' }), code: 'VERSION_CONFLICT' },
    { name: 'space_folder_list', args: () => ({ limit: 0 }), validation: 'space_folder_list: limit' },
    { name: 'space_comment_list', args: () => ({ docId: 'space:missing' }), code: 'DOCUMENT_NOT_FOUND' },
    { name: 'space_suggest', args: () => ({ docId: doc, baseVersion: 1, from: -1, to: 1, expected: '', replacement: '' }), validation: 'space_suggest: from' },
    { name: 'space_suggestion_list', args: () => ({ docId: doc, suggestionId: 999 }), code: 'SUGGESTION_NOT_FOUND' },
    { name: 'space_suggest_batch', args: () => ({ docId: doc, baseVersion: 1, suggestions: [] }), validation: 'space_suggest_batch: suggestions' },
  ];
  test('tools/call: one failure per tool, in both error forms', async () => {
    for (const failure of failures) {
      const result = await client.callTool({ name: failure.name, arguments: failure.args() });
      assert.equal(result.isError, true, failure.name);
      if (failure.validation) {
        assert.deepEqual(Object.keys(result), ['content', 'isError'], failure.name);
        assert.ok(result.content[0].text.startsWith(
          `Input validation error: Invalid arguments for tool ${failure.validation}: `), result.content[0].text);
      } else {
        assert.equal(result.structuredContent.error.code, failure.code, failure.name);
        assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent, failure.name);
      }
    }
  });

  test('resources: the skill is listed and read byte for byte', async () => {
    const { resources } = await client.listResources();
    assert.equal(resources.length, 1);
    const [entry] = resources;
    assert.equal(entry.uri, kSkillUri);
    assert.equal(entry.mimeType, 'text/markdown');
    const { contents } = await client.readResource({ uri: kSkillUri });
    assert.equal(contents.length, 1);
    assert.ok(contents[0].text.startsWith('---\r\nname: quorvel-review\r\n'));
    assert.equal(entry.size, Buffer.byteLength(contents[0].text));
    await assert.rejects(client.readResource({ uri: kSkillUri.toUpperCase() }),
      (e) => e instanceof McpError && e.code === -32602);
  });

  test('skills/list, skills/get and resources/directory/read by raw request', async () => {
    const { contents } = await client.readResource({ uri: kSkillUri });
    const digest = `sha256:${createHash('sha256').update(contents[0].text).digest('hex')}`;
    const listed = await client.request({ method: 'skills/list', params: {} }, ResultSchema);
    assert.equal(listed.skills.length, 1);
    const got = await client.request({ method: 'skills/get', params: { uri: kSkillUri } }, ResultSchema);
    assert.deepEqual(got.skill, listed.skills[0]);
    assert.equal(got.skill.frontmatter.name, 'quorvel-review');
    assert.deepEqual(got.skill.resources, [{ uri: kSkillUri, digest, size: Buffer.byteLength(contents[0].text) }]);
    for (const [method, uri] of [['skills/get', 'skill://other/SKILL.md'], ['resources/directory/read', 'skill://quorvel-review/']]) {
      await assert.rejects(client.request({ method, params: { uri } }, ResultSchema),
        (e) => e instanceof McpError && e.code === -32602 && e.message.includes(uri), method);
    }
  });

  test('ping, and nothing on standard error', async () => {
    assert.deepEqual(await client.ping(), {});
    assert.equal(session.stderr(), '');
  });
});

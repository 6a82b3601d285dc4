// A stand-in for the Quorvel extension, small enough to read at once: it opens the Native
// Messaging channel to quorvel-companion, makes the handshake, and answers the companion's
// requests from a document space held in memory.
const kHostName = 'com.quorvel.review_bridge';

const space = {
  treeRevision: 3,
  folders: [{ kind: 'folder', id: 'folder-notes', name: 'Notes' }],
  documents: new Map([
    ['doc-welcome', {
      id: 'doc-welcome',
      title: 'Welcome',
      parentId: 'folder-notes',
      // The puzzle piece is a surrogate pair: offsets after it differ between UTF-16 and UTF-8.
      content: '# Welcome 🧩\n\nThis space lives in a test extension inside Chromium.\n',
      version: 4,
      comments: [{ id: 'c1', docId: 'doc-welcome', quote: 'test extension', body: 'Name it?', status: 'pending' }],
    }],
  ]),
  suggestions: [],
};

// The host's answer to the handshake; the instructions text shows it back to the agent.
let connection = null;

class Failure extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

function documentOrNull(id) {
  return space.documents.get(id) ?? null;
}

function pendingSuggestions(docId) {
  return space.suggestions.filter((s) => s.docId === docId && s.status === 'pending');
}

function storeSuggestion(docId, request) {
  const doc = documentOrNull(docId);
  if (!doc) throw new Failure('DOCUMENT_NOT_FOUND', 'Document not found');
  if (doc.content.slice(request.from, request.to) !== request.expected) {
    throw new Failure('CONFLICT', 'The expected text is not at that range');
  }
  const suggestion = {
    id: space.suggestions.length + 1,
    docId,
    from: request.from,
    to: request.to,
    expected: request.expected,
    replacement: request.replacement,
    status: 'pending',
    operationId: request.operationId,
  };
  space.suggestions.push(suggestion);
  return suggestion;
}

function checkVersion(request) {
  const doc = documentOrNull(request.docId);
  if (doc && doc.version !== request.baseVersion) throw new Failure('VERSION_CONFLICT', 'Document changed');
}

const methods = {
  readReviewDocument([docId]) {
    const doc = documentOrNull(docId);
    if (!doc) return null;
    const { id, title, content, version, comments } = doc;
    return { id, title, content, version, suggestions: pendingSuggestions(id), comments };
  },
  readInstructions([scope]) {
    if (scope !== 'global') return {};
    return { content: `Connected to companion ${connection.companionVersion} as ${connection.extensionOrigin}` };
  },
  getTreeSnapshot() {
    const documents = [...space.documents.values()].map(({ id, title, parentId }) => (
      { kind: 'document', id, name: title, parentId }));
    return { treeRevision: space.treeRevision, nodes: [...space.folders, ...documents] };
  },
  createDocument([request]) {
    const id = `doc-${space.documents.size + 1}`;
    space.documents.set(id, { id, title: id, parentId: request.parentId, content: request.content, version: 1, comments: [] });
    space.treeRevision += 1;
    return { id, version: 1 };
  },
  propose([request]) {
    checkVersion(request);
    return storeSuggestion(request.docId, request);
  },
  proposeWithComment([request]) {
    return methods.propose([request]);
  },
  proposeBatchWithComment([request]) {
    checkVersion(request);
    const stored = request.suggestions.map((item) => storeSuggestion(request.docId, item));
    return { docId: request.docId, suggestions: stored };
  },
  listSuggestions([docId, status]) {
    const doc = documentOrNull(docId);
    if (!doc) return null;
    const listed = space.suggestions.filter((s) => s.docId === docId && (status === 'all' || s.status === status));
    return { id: docId, version: doc.version, suggestions: listed };
  },
};

// Handshake pings and the host's replies, matched by the ping's ID.
const pingReplies = new Map();
let pingCount = 0;
function ping(extensionVersion, onReply) {
  const id = `ping-${++pingCount}`;
  pingReplies.set(id, onReply);
  port.postMessage({ id, method: 'ping', payload: { minSupportedProtocolVersion: 1, maxSupportedProtocolVersion: 1, extensionVersion } });
  return id;
}

// Makes the host write a handshake reply of exactly `replyBytes` bytes (it echoes the
// extension version), then a small one. The host answers pings in order, so when the small
// reply has come, the large one either came before it or was never written.
async function sizedPing({ replyBytes }) {
  let receivedBytes = 0;
  const id = `ping-${pingCount + 1}`;
  const replyText = (version) => JSON.stringify({ id, result: { ...connection, extensionVersion: version } });
  ping('x'.repeat(replyBytes - replyText('').length), (reply) => (receivedBytes = JSON.stringify(reply).length));
  await new Promise((resolve) => ping('after', resolve));
  pingReplies.delete(id);
  return { replyBytes, receivedBytes };
}

function answer(request) {
  if (request.method === 'quorvel.runtime_status') return { received: true };
  if (request.method === 'e2e.sizedPing') return sizedPing(request.args);
  const method = Object.hasOwn(methods, request.method) ? methods[request.method] : null;
  if (!method) throw new Failure('METHOD_NOT_FOUND', `No method ${request.method}`);
  return method(request.args?.kernelArguments ?? []);
}

const port = chrome.runtime.connectNative(kHostName);
// The host may forward a request before its handshake reply has arrived here.
const handshake = new Promise((resolve) => ping(chrome.runtime.getManifest().version, resolve)).then((reply) => {
  connection = reply.result ?? null;
  console.log(`handshake: ${JSON.stringify(reply)}`);
});
port.onMessage.addListener(async (message) => {
  const replied = pingReplies.get(message.id);
  if (replied) {
    pingReplies.delete(message.id);
    replied(message);
    return;
  }
  if (message.kind !== 'mcp-request') {
    console.log(`unexpected message: ${JSON.stringify(message).slice(0, 200)}`);
    return;
  }
  try {
    await handshake;
    port.postMessage({ id: message.id, result: await answer(message) });
  } catch (error) {
    port.postMessage({ id: message.id, error: { code: error.code ?? 'INTERNAL_ERROR', message: error.message } });
  }
});
port.onDisconnect.addListener(() => {
  console.log(`disconnected: ${chrome.runtime.lastError?.message ?? 'no error'}`);
});

// What an agent does: tool calls picked at random, valid and invalid, each checked against the
// model (model.mjs) when its answer comes. A write whose outcome is uncertain (its server
// was killed, or the bridge went away under it) is retried later with the same operation ID
// and the same arguments, as the server's instructions tell an agent to.
import { toolOutcome } from './agent.mjs';
import { markdown, sentence, word } from './space.mjs';

const kAuthors = ['tavrick', 'claude', 'codex', 'deepseek', 'glm', 'agent'];
const kStatuses = ['all', 'pending', 'accepted', 'rejected', 'conflicted'];
const kCommentKeys = 'id,docId,quote,body,anchor,resolved,status,stale';
// A review document past this size may not fit one message with its suggestions and comments.
const kMayBeTooLarge = 900_000;
// A create whose text is this long exceeds what the host forwards to the extension.
const kTooLargeToCreate = 930_000;
// Only the documents below this size keep their content in the model (for find and ranges).
const kCachedBytes = 300_000;
// Documents created before creates become replays.
const kMostCreated = 1000;

export const kTools = [
  'space_document_read', 'space_document_find', 'space_suggest', 'space_suggest_batch',
  'space_suggestion_list', 'space_comment_list', 'space_folder_list', 'space_document_create',
];

// encodeURIComponent keeps exactly the characters that a reference keeps.
export function reference(id) {
  return 'space:' + encodeURIComponent(id);
}

// A UTF-16 offset moved back off the low half of a surrogate pair.
function whole(text, at) {
  const unit = text.charCodeAt(at);
  return at > 0 && at < text.length && unit >= 0xdc00 && unit <= 0xdfff ? at - 1 : at;
}

// At most how many extension calls (each a bridge connection, a thread in the server and one
// in the host) a tool call makes: a whole-document read also reads the two instruction texts,
// a create in a folder first takes the tree.
function bridgeCallsOf(tool, args) {
  if (tool === 'space_document_read') return args?.from === undefined ? 3 : 1;
  if (tool === 'space_document_create') return args?.path !== undefined || args?.parentId !== undefined ? 2 : 1;
  return 1;
}

function isErrorOf(out, ...codes) {
  return out.ok === false && codes.includes(out.code);
}

// Everything the agents share: the model, the outages of the host, the writes to retry, the
// counts for the report.
export class Shared {
  constructor(model, seed) {
    this.model = model;
    this.seed = seed;
    this.outages = []; // {from, to} when the host was down or not yet connected again
    this.retries = []; // {operation, attempts, due}
    this.counts = new Map(kTools.map((t) => [t, { calls: 0, ok: 0, refused: 0, lost: 0, invalid: 0 }]));
    this.retryCounts = { retried: 0, stored: 0, refused: 0, uncertain: 0 };
    this.nextOperation = 0;
    this.nextToken = 0;
    this.knownFolders = [];
    this.generatedDocuments = 0;
    this.createdOperations = new Map(); // operation ID -> the create, for replays
    this.replays = 0;
  }

  operationId() {
    return `soak-${this.seed}-${++this.nextOperation}`;
  }

  // Whether the bridge may have been down at some point in [from, to].
  hostFaultDuring(from, to) {
    return this.outages.some((o) => o.from <= to + 500 && (o.to === null || o.to + 1000 >= from));
  }
}

export class Agent {
  constructor(slot, shared, random, openServer) {
    this.slot = slot;
    this.shared = shared;
    this.model = shared.model;
    this.random = random;
    this.openServer = openServer; // () => Promise<McpServer>, initialized
    this.server = null;
    this.burst = false;
  }

  async ensureServer() {
    if (this.server === null || this.server.dead) this.server = await this.openServer(this.slot);
  }

  // One tools/call.
  async call(tool, args, { invalid = false } = {}) {
    await this.ensureServer();
    this.server.bridgeCalls += bridgeCallsOf(tool, args);
    const count = this.shared.counts.get(tool);
    ++count.calls;
    if (invalid) ++count.invalid;
    const sentAt = Date.now();
    const answer = await this.server.request('tools/call', { name: tool, arguments: args });
    const out = toolOutcome(answer);
    out.sentAt = sentAt;
    out.doneAt = Date.now();
    if (out.lost) ++count.lost;
    else if (out.ok) ++count.ok;
    else ++count.refused;
    if (out.malformed) this.model.violation(`${tool}: ${out.malformed}`);
    if (out.protocol && !invalid) this.model.violation(`${tool}: JSON-RPC error ${JSON.stringify(out.protocol)}`);
    return out;
  }

  where(tool, args) {
    return `agent ${this.slot} ${tool} ${JSON.stringify(args).slice(0, 160)}`;
  }

  // A failure any call may meet: its server killed, the host gone, a document too large for
  // one message. Anything else that `allowed` does not name is a violation.
  expectedFailure(out, where, { doc = null, allowed = [] } = {}) {
    if (out.lost) return true;
    if (out.ok !== false) return false;
    if (allowed.includes(out.code)) return true;
    if (this.failedByHostFault(out)) return true;
    if (out.code === 'RESULT_TOO_LARGE' && doc !== null && doc.bytes > kMayBeTooLarge) return true;
    this.model.violation(`${where}: failed with ${out.code ?? ''} ${out.message}`);
    return true;
  }

  // The two ways a call fails when the host is killed during it: the host is gone (offline),
  // or it died while writing the answer, so the client read a last line cut short, which is
  // not JSON (an invalid response, not the end of the stream).
  failedByHostFault(out) {
    if (out.ok !== false || !this.shared.hostFaultDuring(out.sentAt, out.doneAt)) return false;
    return out.code === 'EXTENSION_OFFLINE' ||
      (out.code === 'INVALID_RESPONSE' && out.message === 'Invalid bridge response');
  }

  pickDocument({ small = false } = {}) {
    const docs = [...this.model.docs.values()];
    const candidates = docs.filter((d) => d.bytes < kMayBeTooLarge);
    if (!small && this.random.chance(0.04)) return this.random.pick(docs);
    return this.random.pick(small ? candidates.filter((d) => d.bytes < kCachedBytes) : candidates);
  }

  docRef(doc) {
    return this.random.chance(0.8) ? doc.ref : doc.id;
  }

  // ---- reads --------------------------------------------------------------------------------

  async read(doc = this.pickDocument()) {
    const args = { id: this.docRef(doc) };
    const start = this.model.begin(doc.id);
    const out = await this.call('space_document_read', args);
    const where = this.where('space_document_read', args);
    if (!out.ok) {
      this.expectedFailure(out, where, { doc });
      return null;
    }
    const v = out.value;
    if (v.id !== doc.id || v.reference !== doc.ref || typeof v.content !== 'string' || !Array.isArray(v.suggestions)) {
      this.model.violation(`${where}: the answer is for another document or malformed: ${JSON.stringify(v).slice(0, 300)}`);
      return null;
    }
    this.model.sawVersion(doc.id, v.version, start, where);
    if (doc.createdText !== undefined && v.version === 1 && v.content !== doc.createdText) {
      this.model.violation(`${where}: created document ${doc.id} does not hold the text it was created with`);
    }
    for (const comment of v.comments) {
      if (Object.keys(comment).join(',') !== kCommentKeys) this.model.violation(`${where}: comment not normalised: ${JSON.stringify(comment).slice(0, 200)}`);
    }
    if (typeof v.collaboration?.instructions !== 'string') this.model.violation(`${where}: no collaboration instructions`);
    this.model.checkListing(doc.id, 'pending', v.suggestions, start, where);
    if (doc.bytes < kCachedBytes && (doc.content === null || doc.content.version <= v.version)) {
      doc.content = { version: v.version, text: v.content };
    }
    return { version: v.version, text: v.content, comments: v.comments };
  }

  // The document's content at some version: fresh, or what the model kept.
  async content(doc, fresh) {
    if (!fresh && doc.content !== null) return { ...doc.content, comments: [] };
    return this.read(doc);
  }

  async readRange() {
    const doc = this.pickDocument({ small: true });
    const known = await this.content(doc, this.random.chance(0.3));
    if (known === null) return;
    const from = whole(known.text, this.random.int(0, known.text.length));
    const to = whole(known.text, Math.min(known.text.length, from + this.random.int(0, 2000)));
    const args = { id: this.docRef(doc), from, to, version: known.version };
    const start = this.model.begin(doc.id);
    const out = await this.call('space_document_read', args);
    const where = this.where('space_document_read', args);
    if (!out.ok) {
      if (isErrorOf(out, 'VERSION_CONFLICT')) this.checkConflict(doc, out, known.version, start, where);
      this.expectedFailure(out, where, { doc, allowed: ['VERSION_CONFLICT'] });
      return;
    }
    const v = out.value;
    if (v.docId !== doc.id || v.version !== known.version || v.from !== from || v.to !== to || v.content !== known.text.slice(from, to)) {
      this.model.violation(`${where}: the range read does not match the document at that version: ${JSON.stringify(v).slice(0, 300)}`);
    }
  }

  async find() {
    const doc = this.pickDocument({ small: true });
    const known = await this.content(doc, this.random.chance(0.3));
    if (known === null || known.text.length === 0) return;
    const at = whole(known.text, this.random.int(0, known.text.length - 1));
    let end = whole(known.text, Math.min(known.text.length, at + this.random.int(1, 6)));
    if (end <= at) end = at + String.fromCodePoint(known.text.codePointAt(at)).length;
    const query = known.text.slice(at, end);
    if (query === '') return;
    const args = { docId: this.docRef(doc), version: known.version, query };
    const sensitivity = this.random.pick([true, false, undefined]);
    if (sensitivity !== undefined) args.caseSensitive = sensitivity;
    args.limit = this.random.int(1, 10);
    const start = this.model.begin(doc.id);
    const out = await this.call('space_document_find', args);
    const where = this.where('space_document_find', args);
    if (!out.ok) {
      if (isErrorOf(out, 'VERSION_CONFLICT')) this.checkConflict(doc, out, known.version, start, where);
      this.expectedFailure(out, where, { doc, allowed: ['VERSION_CONFLICT'] });
      return;
    }
    this.checkMatches(out.value, doc, known, query, sensitivity !== false, args.limit, 0, where);
    if (out.value.nextCursor !== undefined && this.random.chance(0.5)) {
      const next = { ...args, cursor: out.value.nextCursor };
      const again = await this.call('space_document_find', next);
      const whereNext = this.where('space_document_find', next);
      if (!again.ok) {
        if (isErrorOf(again, 'VERSION_CONFLICT')) this.checkConflict(doc, again, known.version, start, whereNext);
        this.expectedFailure(again, whereNext, { doc, allowed: ['VERSION_CONFLICT'] });
        return;
      }
      const last = out.value.items[out.value.items.length - 1];
      this.checkMatches(again.value, doc, known, query, sensitivity !== false, args.limit, last.to, whereNext);
    }
  }

  checkConflict(doc, out, asked, start, where) {
    const current = out.details?.currentVersion;
    if (current === asked) this.model.violation(`${where}: VERSION_CONFLICT although the document is at the version asked (${asked})`);
    this.model.sawVersion(doc.id, current, start, where);
  }

  // Matches of `query` in the content at that version, from `offset` on.
  checkMatches(v, doc, known, query, caseSensitive, limit, offset, where) {
    if (v.docId !== doc.id || v.version !== known.version || v.reference !== doc.ref || !Array.isArray(v.items)) {
      this.model.violation(`${where}: the answer is for another search: ${JSON.stringify(v).slice(0, 300)}`);
      return;
    }
    const text = known.text;
    let previous = offset;
    for (const item of v.items) {
      const contextFrom = whole(text, Math.max(0, item.from - 80));
      let contextTo = Math.min(text.length, item.to + 80);
      if (whole(text, contextTo) !== contextTo) ++contextTo;
      const fine = item.from >= previous && item.to > item.from && text.slice(item.from, item.to) === item.text &&
        item.contextFrom === contextFrom && item.contextTo === contextTo && item.context === text.slice(contextFrom, contextTo) &&
        (!caseSensitive || item.text === query);
      if (!fine) {
        this.model.violation(`${where}: match ${JSON.stringify(item).slice(0, 300)} is not in the document at version ${known.version}`);
        return;
      }
      previous = item.to;
    }
    if (caseSensitive) {
      const want = [];
      for (let at = text.indexOf(query, offset); at !== -1 && want.length < limit; at = text.indexOf(query, at + query.length)) want.push(at);
      const got = v.items.map((i) => i.from);
      if (JSON.stringify(got) !== JSON.stringify(want)) this.model.violation(`${where}: matches at ${got}, expected ${want}`);
    }
    if ((v.nextCursor !== undefined) !== (v.items.length === limit)) this.model.violation(`${where}: nextCursor with ${v.items.length} of ${limit} items`);
  }

  async listComments() {
    const doc = this.pickDocument();
    const args = { docId: this.docRef(doc) };
    const filtered = this.random.chance(0.3);
    if (filtered) args.status = this.random.pick(['pending', 'processed', 'resolved']);
    args.limit = this.random.int(1, 8);
    const start = this.model.begin(doc.id);
    const out = await this.call('space_comment_list', args);
    const where = this.where('space_comment_list', args);
    if (!out.ok) {
      this.expectedFailure(out, where, { doc });
      return;
    }
    const v = out.value;
    if (v.docId !== doc.id || v.reference !== doc.ref || !Array.isArray(v.items)) {
      this.model.violation(`${where}: the answer is for another document: ${JSON.stringify(v).slice(0, 300)}`);
      return;
    }
    this.model.sawVersion(doc.id, v.version, start, where);
    for (const c of v.items) {
      if (Object.keys(c).join(',') !== kCommentKeys || c.docId !== doc.id || (filtered && c.status !== args.status)) {
        this.model.violation(`${where}: comment ${JSON.stringify(c).slice(0, 200)} does not belong in this listing`);
      }
    }
    if (v.items.length > args.limit || (v.nextCursor !== undefined) !== (v.total > v.items.length)) {
      this.model.violation(`${where}: ${v.items.length} items of ${v.total} with limit ${args.limit}, nextCursor ${v.nextCursor !== undefined}`);
    }
    if (v.nextCursor !== undefined) {
      const next = { ...args, cursor: v.nextCursor };
      const again = await this.call('space_comment_list', next);
      // The comments may have changed meanwhile: then the cursor is stale.
      if (!again.ok) this.expectedFailure(again, this.where('space_comment_list', next), { doc, allowed: ['INVALID_CURSOR'] });
    }
  }

  async listFolders() {
    const args = this.random.chance(0.5) ? {} : { limit: this.random.int(1, 20) };
    const start = this.model.begin(null);
    const out = await this.call('space_folder_list', args);
    const where = this.where('space_folder_list', args);
    if (!out.ok) {
      this.expectedFailure(out, where);
      return;
    }
    const v = out.value;
    this.model.sawTreeRevision(v.treeRevision, start, where);
    const limit = args.limit ?? 50;
    const folders = this.shared.knownFolders;
    const want = [...folders].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))).slice(0, limit);
    const got = v.items.map((i) => i.path);
    if (JSON.stringify(got) !== JSON.stringify(want)) {
      this.model.violation(`${where}: folders ${JSON.stringify(got).slice(0, 300)}, expected ${JSON.stringify(want).slice(0, 300)}`);
    }
    for (const item of v.items) {
      const known = this.model.folderIds.get(item.path);
      if (known !== undefined && known !== item.id) this.model.violation(`${where}: folder ${item.path} changed its ID`);
      this.model.folderIds.set(item.path, item.id);
    }
    if ((v.nextCursor !== undefined) !== (folders.length > limit)) this.model.violation(`${where}: nextCursor ${v.nextCursor !== undefined} with ${folders.length} folders`);
  }

  async listSuggestions() {
    const withSome = [...this.model.suggestions.values()];
    const doc = withSome.length > 0 && this.random.chance(0.8)
      ? this.model.docs.get(this.random.pick(withSome).docId)
      : this.pickDocument();
    const args = { docId: this.docRef(doc) };
    const filter = this.random.pick([...kStatuses, undefined]);
    if (filter !== undefined) args.status = filter;
    const mine = this.model.suggestionsOf(doc.id);
    const only = mine.length > 0 && this.random.chance(0.2) ? this.random.pick(mine).id : null;
    if (only !== null) args.suggestionId = this.random.chance(0.5) ? only : String(only);
    const start = this.model.begin(doc.id);
    const out = await this.call('space_suggestion_list', args);
    const where = this.where('space_suggestion_list', args);
    if (!out.ok) {
      if (only !== null && isErrorOf(out, 'SUGGESTION_NOT_FOUND')) {
        this.model.checkListing(doc.id, filter ?? 'all', [], start, where, only);
        return;
      }
      this.expectedFailure(out, where);
      return;
    }
    const v = out.value;
    if (v.id !== doc.id || v.reference !== doc.ref || !Array.isArray(v.suggestions)) {
      this.model.violation(`${where}: the answer is for another document: ${JSON.stringify(v).slice(0, 300)}`);
      return;
    }
    this.model.sawVersion(doc.id, v.version, start, where);
    if (only !== null && (v.suggestions.length !== 1 || v.suggestions[0].id !== only)) {
      this.model.violation(`${where}: asked for suggestion ${only}, got ${JSON.stringify(v.suggestions.map((s) => s.id))}`);
    }
    this.model.checkListing(doc.id, filter ?? 'all', v.suggestions, start, where, only);
  }

  // ---- writes -------------------------------------------------------------------------------

  // A random range of the text and what to put there.
  change(text, from = this.random.int(0, text.length), most = 12) {
    from = whole(text, from);
    const to = whole(text, Math.min(text.length, from + this.random.int(0, most)));
    const expected = text.slice(from, to);
    let replacement = this.random.chance(0.15) ? '' : this.random.pick([word(this.random), sentence(this.random, 2), '😀']);
    if (expected === '' && replacement === '') replacement = word(this.random);
    return { from, to, expected, replacement };
  }

  async suggest() {
    const doc = this.pickDocument({ small: this.random.chance(0.7) });
    const known = await this.content(doc, this.random.chance(0.7));
    if (known === null) return;
    const args = { docId: this.docRef(doc), baseVersion: known.version, ...this.change(known.text) };
    if (this.random.chance(0.5)) args.author = this.random.pick(kAuthors);
    if (this.random.chance(0.3)) args.explanation = sentence(this.random, 3).slice(0, 150);
    const pending = (known.comments ?? []).filter((c) => c.status === 'pending');
    if (pending.length > 0 && this.random.chance(0.2)) args.commentId = this.random.pick(pending).id;
    if (this.random.chance(0.85)) args.operationId = this.shared.operationId();
    await this.write({ kind: 'suggest', tool: 'space_suggest', args, doc });
  }

  async suggestBatch() {
    const doc = this.pickDocument({ small: true });
    const known = await this.content(doc, this.random.chance(0.7));
    if (known === null || known.text.length < 40) return;
    // Ranges in order, apart from each other.
    const cuts = Array.from({ length: this.random.int(2, 5) }, () => this.random.int(0, known.text.length - 1)).sort((a, b) => a - b);
    const withIds = this.random.chance(0.85);
    const items = [];
    let after = 0;
    for (const cut of cuts) {
      if (cut < after + 1) continue;
      const c = this.change(known.text, cut, Math.min(12, Math.max(0, known.text.length - cut)));
      if (c.from < after || (items.length > 0 && c.from === after)) continue;
      const item = withIds ? { operationId: this.shared.operationId(), ...c } : { ...c };
      if (this.random.chance(0.3)) item.author = this.random.pick(kAuthors);
      if (this.random.chance(0.2)) item.explanation = sentence(this.random, 2);
      items.push(item);
      after = c.to + 1;
    }
    if (items.length === 0) return;
    const args = { docId: this.docRef(doc), baseVersion: known.version, suggestions: items };
    const pending = (known.comments ?? []).filter((c) => c.status === 'pending');
    if (pending.length > 0 && this.random.chance(0.2)) args.commentId = this.random.pick(pending).id;
    await this.write({ kind: 'batch', tool: 'space_suggest_batch', args, doc, withIds });
  }

  async create() {
    // Past a number of documents, creates are replays of earlier ones with their operation ID,
    // which must make nothing new, so that the tree stops growing over a long run.
    if (this.model.docs.size - this.shared.generatedDocuments >= kMostCreated) {
      const earlier = [...this.shared.createdOperations.values()];
      if (earlier.length > 0) {
        ++this.shared.replays;
        const replay = this.random.pick(earlier);
        replay.retried = true; // its answer is the first one, of that time
        await this.write(replay);
        return;
      }
    }
    const token = `${this.shared.seed}-${++this.shared.nextToken}`;
    const huge = this.random.chance(0.03);
    const text = huge
      ? `# Soak ${token}\n\n` + 'x'.repeat(kTooLargeToCreate)
      : markdown(this.random, this.random.chance(0.1) ? 50_000 : this.random.int(100, 4000), `Soak ${token}`);
    const args = { text };
    const folders = this.shared.knownFolders;
    const placement = this.random.weighted({ root: 3, path: 4, parentId: 2 });
    let folder = null;
    if (placement === 'path') {
      folder = this.random.pick(folders);
      args.path = this.random.pick([folder, `/${folder}/`, ` ${folder} `]);
    } else if (placement === 'parentId') {
      folder = this.random.pick(folders);
      const id = this.model.folderIds.get(folder);
      if (id === undefined) folder = null;
      else args.parentId = id;
    } else if (this.random.chance(0.3)) {
      args.path = '/';
    }
    if (this.random.chance(0.85)) args.operationId = this.shared.operationId();
    this.model.creates.set(token, { operationId: args.operationId ?? null, state: 'unknown', docId: null });
    await this.write({ kind: 'create', tool: 'space_document_create', args, token, folder, huge });
  }

  // A write and what its outcome means; uncertain ones go to the retry queue.
  async write(operation, attempt = 0) {
    const { tool, args, doc } = operation;
    const start = this.model.begin(doc?.id ?? null);
    this.writing = true;
    const out = await this.call(tool, args);
    this.writing = false;
    const where = this.where(tool, args) + (attempt > 0 ? ` (retry ${attempt})` : '');
    const opId = args.operationId ?? (operation.withIds ? args.suggestions[0].operationId : null);
    const uncertain = out.lost || (out.ok === false && out.code === 'EXTENSION_OFFLINE') || this.failedByHostFault(out);
    if (uncertain) {
      this.expectedFailure(out, where, { doc });
      if (opId !== null) {
        this.shared.retries.push({ operation, attempts: attempt + 1, due: Date.now() + 500 + this.random.int(0, 2500) });
      } else {
        this.model.anonymous.push(operation);
        if (operation.kind === 'create') this.model.creates.get(operation.token).state = 'maybe';
      }
      return;
    }
    if (attempt > 0) {
      operation.retried = true;
      ++this.shared.retryCounts[out.ok ? 'stored' : 'refused'];
    }
    if (operation.kind === 'create') this.created(operation, out, start, where);
    else this.proposed(operation, out, start, where);
  }

  proposed(operation, out, start, where) {
    const { args, doc, kind } = operation;
    if (!out.ok) {
      if (isErrorOf(out, 'VERSION_CONFLICT') && out.details?.currentVersion !== undefined) this.checkConflict(doc, out, args.baseVersion, start, where);
      const allowed = ['VERSION_CONFLICT', 'ANCHOR_STALE', 'OVERLAPPING_SUGGESTION', 'COMMENT_ALREADY_PROCESSED'];
      this.expectedFailure(out, where, { doc, allowed });
      return;
    }
    const v = out.value;
    // Stored at its base version, so that version was current after this call began.
    if (!operation.retried) this.model.sawVersion(doc.id, args.baseVersion, start, `${where}, stored at its base version`);
    const items = kind === 'batch' ? args.suggestions : [args];
    const stored = kind === 'batch' ? v.suggestions : [v];
    if (kind === 'batch') {
      if (v.docId !== doc.id || v.reference !== doc.ref || (args.commentId ?? null) !== (v.commentId ?? null)) {
        this.model.violation(`${where}: the batch answer is for another call: ${JSON.stringify(v).slice(0, 300)}`);
        return;
      }
      // A retry may get the first answer again, with the version of its time.
      if (!operation.retried) this.model.sawVersion(doc.id, v.version, start, where);
    }
    if (!Array.isArray(stored) || stored.length !== items.length) {
      this.model.violation(`${where}: ${items.length} suggestions sent, the answer holds ${JSON.stringify(stored).slice(0, 200)}`);
      return;
    }
    items.forEach((item, i) => {
      const s = stored[i];
      const operationId = item.operationId ?? null;
      const fine = Number.isSafeInteger(s.id) && s.docId === doc.id && s.status === 'pending' && s.baseVersion === args.baseVersion &&
        s.from === item.from && s.to === item.to && s.expected === item.expected && s.replacement === item.replacement &&
        s.author === (item.author || 'agent') && (operationId === null ? /^[0-9A-Za-z]{16}$/.test(s.operationId) : s.operationId === operationId) &&
        (kind !== 'suggest' || ((args.commentId ?? null) === (s.commentId ?? null) && v.reference === doc.ref));
      if (!fine) {
        this.model.violation(`${where}: suggestion ${i + 1} came back as ${JSON.stringify(s).slice(0, 300)}`);
        return;
      }
      this.model.stored({ id: s.id, docId: doc.id, operationId: s.operationId, expected: s.expected, replacement: s.replacement }, where);
      if (operationId !== null) {
        const earlier = this.model.operations.get(operationId);
        if (earlier !== undefined && earlier.state === 'stored' && earlier.suggestion !== s.id) {
          this.model.violation(`${where}: operation ${operationId} stored suggestion ${earlier.suggestion} and now ${s.id}`);
        }
        this.model.operations.set(operationId, { state: 'stored', suggestion: s.id });
      }
    });
  }

  created(operation, out, start, where) {
    const { args, token, folder, huge } = operation;
    const record = this.model.creates.get(token);
    if (!out.ok) {
      const allowed = huge ? ['REQUEST_TOO_LARGE'] : folder !== null ? ['TREE_CONFLICT'] : [];
      this.expectedFailure(out, where, { allowed });
      if (out.code === 'TREE_CONFLICT' && args.operationId !== undefined) {
        // Another create moved the tree on: the same write again, as an agent would.
        this.shared.retries.push({ operation, attempts: 1, due: Date.now() + 200 });
        return;
      }
      if (record.state !== 'stored') record.state = 'refused';
      return;
    }
    if (huge) this.model.violation(`${where}: a ${args.text.length}-byte create was taken`);
    const v = out.value;
    const fine = typeof v.id === 'string' && Number.isSafeInteger(v.version) && v.reference === reference(v.id) &&
      v.path === folder && v.parentId === (folder === null ? null : this.model.folderIds.get(folder) ?? v.parentId);
    if (!fine) {
      this.model.violation(`${where}: the create answer is not this create's: ${JSON.stringify(v).slice(0, 300)}`);
      return;
    }
    if (record.docId !== null && record.docId !== v.id) {
      this.model.violation(`${where}: operation ${args.operationId} created ${record.docId} and now ${v.id}`);
    }
    record.state = 'stored';
    record.docId = v.id;
    if (args.operationId !== undefined) this.shared.createdOperations.set(args.operationId, operation);
    if (!this.model.docs.has(v.id)) {
      const path = (folder === null ? '' : `${folder}/`) + v.name;
      this.model.addDocument({ id: v.id, ref: v.reference, path, bytes: Buffer.byteLength(args.text), createdText: args.text });
    }
    if (!operation.retried) this.model.sawVersion(v.id, v.version, start, where);
  }

  // ---- invalid calls ------------------------------------------------------------------------

  async invalid() {
    const doc = this.pickDocument({ small: true });
    const cases = invalidCases(this, doc);
    const c = this.random.pick(cases);
    if (c.tool === null) {
      await this.ensureServer();
      const answer = await this.server.request('tools/call', { name: 'space_nothing', arguments: {} });
      const error = answer.message?.error;
      if (!answer.lost && (error?.code !== -32602 || error?.message !== 'Tool space_nothing not found')) {
        this.model.violation(`agent ${this.slot} tools/call space_nothing: answered ${JSON.stringify(answer.message).slice(0, 200)}`);
      }
      return;
    }
    const start = this.model.begin(doc.id);
    const out = await this.call(c.tool, c.args, { invalid: true });
    const where = this.where(c.tool, c.args) + ` (${c.name})`;
    if (out.lost) return;
    if (out.ok) {
      this.model.violation(`${where}: succeeded: ${JSON.stringify(out.value).slice(0, 200)}`);
      if (c.tool === 'space_suggest' || c.tool === 'space_suggest_batch') this.model.violation(`${where}: an invalid write was stored`);
      return;
    }
    if (out.code === 'VERSION_CONFLICT' && c.mayConflict) {
      if (out.details?.currentVersion !== undefined) this.model.sawVersion(doc.id, out.details.currentVersion, start, where);
      return;
    }
    if (c.bridge && this.failedByHostFault(out)) return;
    const fine = c.validation !== undefined
      ? out.code === null && out.message === `Input validation error: Invalid arguments for tool ${c.tool}: ${c.validation}`
      : out.code === c.code && (c.message === undefined || out.message === c.message);
    if (!fine) this.model.violation(`${where}: answered ${out.code ?? ''} ${out.message}`);
  }
}

// Calls that must fail, and how.
function invalidCases(agent, doc) {
  const known = doc.content;
  const ref = doc.ref;
  const version = known?.version ?? 1;
  const text = known?.text ?? '';
  const valid = { docId: ref, baseVersion: version, from: 0, to: 0, expected: '', replacement: 'x' };
  const stored = [...agent.model.operations.entries()].filter(([, o]) => o.state === 'stored');
  const cases = [
    { name: 'no id', tool: 'space_document_read', args: {}, validation: 'id: Too small: expected string to have >=1 characters' },
    { name: 'empty query', tool: 'space_document_find', args: { docId: ref, version, query: '' }, validation: 'query: expected a non-empty string of at most 1000 characters' },
    { name: 'limit 0', tool: 'space_folder_list', args: { limit: 0 }, validation: 'limit: expected an integer between 1 and 100' },
    { name: 'limit 101', tool: 'space_comment_list', args: { docId: ref, limit: 101 }, validation: 'limit: expected an integer between 1 and 100' },
    { name: 'negative from', tool: 'space_suggest', args: { ...valid, from: -1 }, validation: 'from: expected a non-negative integer' },
    { name: 'docId too long', tool: 'space_suggest', args: { ...valid, docId: 'd'.repeat(201) }, validation: 'docId: Too small: expected string to have >=1 characters' },
    { name: 'empty author', tool: 'space_suggest', args: { ...valid, author: '' }, code: 'INVALID_INPUT', message: 'Invalid tool arguments' },
    { name: 'no suggestions', tool: 'space_suggest_batch', args: { docId: ref, baseVersion: version, suggestions: [] }, validation: 'suggestions: expected an array of 1 to 50 items' },
    { name: 'extra item member', tool: 'space_suggest_batch', args: { docId: ref, baseVersion: version, suggestions: [{ from: 0, to: 0, expected: '', replacement: 'x', note: 1 }] }, code: 'INVALID_INPUT', message: 'Invalid tool arguments' },
    { name: 'unknown status', tool: 'space_suggestion_list', args: { docId: ref, status: 'done' }, code: 'INVALID_INPUT', message: 'Invalid tool arguments' },
    { name: 'bad reference', tool: 'space_document_read', args: { id: 'space:%G0' }, code: 'INVALID_INPUT', message: 'Invalid Space reference' },
    { name: 'arguments not an object', tool: 'space_folder_list', args: [], code: 'INVALID_INPUT', message: 'Invalid tool arguments' },
    { name: 'range without version', tool: 'space_document_read', args: { id: ref, from: 0, to: 1 }, code: 'INVALID_INPUT', message: 'Invalid tool arguments' },
    { name: 'path and parentId', tool: 'space_document_create', args: { text: 'x', path: 'a', parentId: 'b' }, code: 'INVALID_INPUT', message: 'Invalid tool arguments' },
    { name: 'empty path piece', tool: 'space_document_create', args: { text: 'x', path: 'a//b' }, code: 'INVALID_INPUT', message: 'Invalid tool arguments' },
    { name: 'unknown folder', tool: 'space_document_create', args: { text: '# x', path: 'No such folder/at all' }, code: 'FOLDER_NOT_FOUND', message: 'Folder not found: No such folder/at all', bridge: true },
    { name: 'unknown document', tool: 'space_document_read', args: { id: 'space:no-such-document' }, code: 'DOCUMENT_NOT_FOUND', message: 'Document not found', bridge: true },
    { name: 'unknown document listed', tool: 'space_suggestion_list', args: { docId: 'no-such-document' }, code: 'DOCUMENT_NOT_FOUND', message: 'Document not found', bridge: true },
    { name: 'base version 0', tool: 'space_suggest', args: { ...valid, baseVersion: 0 }, code: 'VERSION_CONFLICT', bridge: true, mayConflict: true },
    { name: 'bad comment cursor', tool: 'space_comment_list', args: { docId: ref, cursor: 'abc=' }, code: 'INVALID_CURSOR', message: 'Invalid pagination cursor', bridge: true },
    { name: 'unknown comment', tool: 'space_suggest', args: { ...valid, commentId: 'c999999' }, code: 'COMMENT_NOT_FOUND', bridge: true, mayConflict: true },
    { name: 'unknown tool', tool: null },
  ];
  if (known !== null) {
    cases.push(
      { name: 'reversed range', tool: 'space_suggest', args: { ...valid, from: Math.min(2, text.length), to: 0 }, code: 'INVALID_RANGE', bridge: true, mayConflict: true },
      { name: 'bad find cursor', tool: 'space_document_find', args: { docId: ref, version, query: 'a', cursor: 'x' }, code: 'INVALID_CURSOR', message: 'Invalid cursor', bridge: true, mayConflict: true },
    );
    if (text.length > 0) {
      const wrong = text.slice(0, 1) === 'Z' ? 'Y' : 'Z';
      cases.push({ name: 'other text expected', tool: 'space_suggest', args: { ...valid, to: 1, expected: wrong }, code: 'ANCHOR_STALE', bridge: true, mayConflict: true });
    }
  }
  if (stored.length > 0) {
    // The same operation ID for another write must never store a second suggestion.
    const [operationId] = agent.random.pick(stored);
    cases.push({ name: 'operation ID reused', tool: 'space_suggest', args: { ...valid, operationId, replacement: 'another' }, code: 'OPERATION_ID_CONFLICT', bridge: true, mayConflict: true });
  }
  return cases;
}

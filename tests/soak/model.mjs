// The driver's model of the space, kept from what the agents were told and what the user's
// side logged, and the invariants it checks:
//
// - an answer belongs to its call (the agent checks the JSON-RPC ID; the tool checks here
//   compare what came back with what was asked);
// - every suggestion an agent was told was stored is listed exactly once, under its document,
//   with the status the user gave it (pending until the user's log says otherwise);
// - versions never go back: no call sees a document version (or tree revision) older than
//   one that a call finished before it started, or that the user's log reported before it;
// - a create, retried with its operation ID, made one document, and a refused one none.
//
// The user acts beside the agents, and its log line comes after its change, so a listing
// may show a decision a moment before the log does: such a check waits (up to
// kLogLagMs) for the log before it counts as a violation.
export const kLogLagMs = 10000;

const kFinal = new Set(['accepted', 'rejected', 'conflicted']);

function ids(text) {
  return text ? [...text.matchAll(/#(\d+)/g)].map((m) => Number(m[1])) : [];
}

export class Model {
  docs = new Map(); // id -> {id, ref, path, bytes, floor, content: {version, text}|null}
  #byPath = new Map();
  suggestions = new Map(); // suggestion ID -> {id, docId, operationId, expected, replacement, storedAt}
  #suggestionsOf = new Map(); // document ID -> its entries of `suggestions`
  #pending = 0;
  operations = new Map(); // operation ID -> {kind, key, state: stored|refused|uncertain, answer}
  anonymous = []; // writes without an operation ID whose outcome stayed unknown
  creates = new Map(); // create token -> {operationId, state, docId}
  #userStatus = new Map(); // suggestion ID -> {status, seq}
  logSeq = 0;
  treeFloor = 0;
  folderIds = new Map(); // folder path -> ID, as listed
  userActions = { accepted: 0, rejected: 0, edited: 0, commented: 0 };
  violations = [];
  #waiting = []; // {check, since, what}

  constructor({ now = () => Date.now() } = {}) {
    this.now = now;
  }

  violation(text) {
    this.violations.push(text);
  }

  addDocument(doc) {
    const entry = { floor: 0, content: null, ...doc };
    this.docs.set(doc.id, entry);
    this.#byPath.set(doc.path, entry);
    return entry;
  }

  documentAt(path) {
    return this.#byPath.get(path);
  }

  // One line of the sandbox's log. Returns true when it was one of the user's.
  userLine(line) {
    let m = /^quorvel-sandbox: user (accepted|rejected) suggestion (\d+) on (.+?)(?: \(version (\d+) -> (\d+)\))?(?:; now conflicted: (.+))?$/.exec(line);
    if (m) {
      ++this.logSeq;
      ++this.userActions[m[1]];
      this.#decided(Number(m[2]), m[1]);
      for (const id of ids(m[6])) this.#decided(id, 'conflicted');
      if (m[5] !== undefined) this.#versionLogged(m[3], Number(m[5]));
      this.#retry();
      return true;
    }
    m = /^quorvel-sandbox: user edited (.+?) \(version (\d+) -> (\d+)\)(?:; now conflicted: (.+))?$/.exec(line);
    if (m) {
      ++this.logSeq;
      ++this.userActions.edited;
      for (const id of ids(m[4])) this.#decided(id, 'conflicted');
      this.#versionLogged(m[1], Number(m[3]));
      this.#retry();
      return true;
    }
    if (/^quorvel-sandbox: user commented /.test(line)) {
      ++this.userActions.commented;
      return true;
    }
    return false;
  }

  #decided(id, status) {
    const known = this.#userStatus.get(id);
    if (known !== undefined) {
      this.violation(`suggestion ${id} was ${known.status} and then ${status} by the user: a decision is final`);
      return;
    }
    this.#userStatus.set(id, { status, seq: this.logSeq });
    if (this.suggestions.has(id)) --this.#pending;
  }

  #versionLogged(path, version) {
    const doc = this.#byPath.get(path);
    if (doc === undefined) return;
    // Logged after the change: every call that starts from now on must see it.
    this.#raise(doc, version, `the user's log (${path})`);
  }

  #raise(doc, version, where) {
    if (version <= doc.floor) return;
    doc.floor = version;
    doc.floorFrom = where;
  }

  userStatus(id, seq = Infinity) {
    const known = this.#userStatus.get(id);
    return known !== undefined && known.seq <= seq ? known.status : 'pending';
  }

  // What a call needs to remember from its start.
  begin(docId) {
    return { at: this.now(), seq: this.logSeq, floor: this.docs.get(docId)?.floor ?? 0, treeFloor: this.treeFloor };
  }

  // A version a call saw: never below the floor at its start.
  sawVersion(docId, version, start, where) {
    const doc = this.docs.get(docId);
    if (!Number.isSafeInteger(version) || version < 0) {
      this.violation(`${where}: version ${JSON.stringify(version)} is not a version`);
      return;
    }
    if (version < start.floor) {
      this.violation(`${where}: document ${docId} at version ${version}, but ${doc?.floorFrom} saw ${start.floor} before this call started (versions never go back)`);
    }
    if (doc !== undefined) this.#raise(doc, version, where);
  }

  sawTreeRevision(revision, start, where) {
    if (revision < start.treeFloor) {
      this.violation(`${where}: tree revision ${revision}, but ${start.treeFloor} was seen before this call started (revisions never go back)`);
    }
    this.treeFloor = Math.max(this.treeFloor, revision);
  }

  // A check that may have to wait for the user's log; `check` returns true (holds), false
  // (wait for the log) or a violation text.
  eventually(what, check) {
    const outcome = check();
    if (outcome === true) return;
    if (typeof outcome === 'string') {
      this.violation(`${what}: ${outcome}`);
      return;
    }
    this.#waiting.push({ what, check, since: this.now() });
  }

  #retry() {
    this.#waiting = this.#waiting.filter(({ what, check }) => {
      const outcome = check();
      if (outcome === true) return false;
      if (typeof outcome === 'string') {
        this.violation(`${what}: ${outcome}`);
        return false;
      }
      return true;
    });
  }

  // Checks that waited longer than the log can lag become violations. `all` ends every wait.
  expireWaits(all = false) {
    this.#retry();
    const now = this.now();
    this.#waiting = this.#waiting.filter(({ what, since }) => {
      if (!all && now - since < kLogLagMs) return true;
      this.violation(`${what}: the user's log never explained it`);
      return false;
    });
  }

  get waiting() {
    return this.#waiting.length;
  }

  // A status that a listing showed for suggestion `id`, against the user's log.
  statusHolds(id, shown, start) {
    const before = this.userStatus(id, start.seq);
    if (kFinal.has(before)) return shown === before ? true : `listed as ${shown}, but the user had made it ${before} before the call`;
    if (shown === 'pending') return true;
    if (!kFinal.has(shown)) return `listed with the status ${JSON.stringify(shown)}`;
    const now = this.userStatus(id);
    if (now === 'pending') return false;
    return now === shown ? true : `listed as ${shown}, but the user made it ${now}`;
  }

  // A write the agent was told was stored: suggestion IDs are never given out twice.
  stored(suggestion, where) {
    const known = this.suggestions.get(suggestion.id);
    if (known !== undefined) {
      const same = known.docId === suggestion.docId && known.expected === suggestion.expected &&
        known.replacement === suggestion.replacement && known.operationId === suggestion.operationId;
      if (!same) this.violation(`${where}: suggestion ${suggestion.id} was given out again for another write (${JSON.stringify(known)})`);
      return;
    }
    const entry = { ...suggestion, storedAt: this.now() };
    if (!this.#userStatus.has(entry.id)) ++this.#pending;
    this.suggestions.set(suggestion.id, entry);
    if (!this.#suggestionsOf.has(entry.docId)) this.#suggestionsOf.set(entry.docId, []);
    this.#suggestionsOf.get(entry.docId).push(entry);
  }

  suggestionsOf(docId) {
    return this.#suggestionsOf.get(docId) ?? [];
  }

  // Stored suggestions the user has not decided, as far as the log tells.
  get pending() {
    return this.#pending;
  }

  // A listing of document `docId`'s suggestions with status filter `filter` ("all" or one
  // status; `only` when the call asked for one suggestion).
  checkListing(docId, filter, listed, start, where, only = null) {
    const seen = new Set();
    for (const entry of listed) {
      const id = entry.id;
      if (seen.has(id)) this.violation(`${where}: suggestion ${id} listed twice`);
      seen.add(id);
      if (entry.docId !== undefined && entry.docId !== docId) this.violation(`${where}: suggestion ${id} of document ${entry.docId} listed under ${docId}`);
      if (filter !== 'all' && entry.status !== filter) this.violation(`${where}: suggestion ${id} is ${entry.status} in a listing of ${filter} ones`);
      const known = this.suggestions.get(id);
      if (known !== undefined) {
        if (known.docId !== docId) this.violation(`${where}: suggestion ${id}, stored on ${known.docId}, listed under ${docId}`);
        if (entry.expected !== known.expected || entry.replacement !== known.replacement ||
            (known.operationId !== null && entry.operationId !== known.operationId)) {
          this.violation(`${where}: suggestion ${id} is listed with other text or operation ID than was stored: ${JSON.stringify(entry).slice(0, 300)}`);
        }
      }
      this.eventually(`${where}: suggestion ${id}`, () => this.statusHolds(id, entry.status, start));
    }
    // Every suggestion the agents were told was stored before this call began.
    for (const known of this.suggestionsOf(docId)) {
      if (known.storedAt >= start.at || seen.has(known.id)) continue;
      if (only !== null && known.id !== only) continue;
      const id = known.id;
      this.eventually(`${where}: suggestion ${id} is missing`, () => {
        if (filter === 'all') return 'a stored suggestion is not listed';
        // Missing from the pending ones: the user must have decided it, before or during the call.
        if (filter === 'pending') return this.userStatus(id) !== 'pending';
        return this.userStatus(id, start.seq) === filter ? `it was ${filter} before the call` : true;
      });
    }
  }

  // The final word on every stored suggestion: listed once, with the user's status (the user
  // may still be deciding while the listing is made).
  finalStatus(id, listedCount, shown, start) {
    if (listedCount !== 1) return `suggestion ${id} is listed ${listedCount} times`;
    return this.statusHolds(id, shown, start);
  }
}

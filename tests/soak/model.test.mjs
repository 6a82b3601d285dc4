// The soak's model must catch what it is there to catch: scripts/soak runs these first.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Model, kLogLagMs } from './model.mjs';

function fixture() {
  let clock = 1000;
  const model = new Model({ now: () => clock });
  model.addDocument({ id: 'D', ref: 'space:D', path: 'Folder/Doc.md', bytes: 10 });
  model.addDocument({ id: 'E', ref: 'space:E', path: 'Other.md', bytes: 10 });
  const tick = (ms = 10) => (clock += ms);
  const store = (id, docId = 'D') => {
    model.stored({ id, docId, operationId: `op-${id}`, expected: 'a', replacement: 'b' }, 'suggest');
    tick();
  };
  const entry = (id, status, docId = 'D') => ({ id, docId, status, expected: 'a', replacement: 'b', operationId: `op-${id}` });
  return { model, tick, store, entry };
}

test('the user log gives decisions, conflicts and versions', () => {
  const { model, store, entry } = fixture();
  store(1);
  store(2);
  store(3);
  assert.equal(model.pending, 3);
  assert.ok(model.userLine('quorvel-sandbox: user accepted suggestion 1 on Folder/Doc.md (version 1 -> 2); now conflicted: #2, #3'));
  assert.equal(model.pending, 0);
  // Decided before the agent heard it was stored: never pending for the model.
  model.userLine('quorvel-sandbox: user rejected suggestion 4 on Folder/Doc.md');
  store(4);
  assert.equal(model.pending, 0);
  assert.ok(model.userLine('quorvel-sandbox: user edited Folder/Doc.md (version 2 -> 3)'));
  assert.ok(!model.userLine('quorvel-sandbox: readReviewDocument ["D"] -> ok'));
  assert.deepEqual([1, 2, 3].map((id) => model.userStatus(id)), ['accepted', 'conflicted', 'conflicted']);
  assert.equal(model.docs.get('D').floor, 3);
  const start = model.begin('D');
  model.checkListing('D', 'all', [entry(1, 'accepted'), entry(2, 'conflicted'), entry(3, 'conflicted'), entry(4, 'rejected')], start, 'list');
  model.expireWaits(true);
  assert.deepEqual(model.violations, []);
});

const cases = [
  ['a suggestion listed twice', ({ model, store, entry }) => {
    store(1);
    model.checkListing('D', 'all', [entry(1, 'pending'), entry(1, 'pending')], model.begin('D'), 'list');
  }],
  ['a stored suggestion missing', ({ model, store, entry }) => {
    store(1);
    store(2);
    model.checkListing('D', 'all', [entry(1, 'pending')], model.begin('D'), 'list');
  }],
  ['a suggestion under another document', ({ model, store, entry }) => {
    store(1);
    model.checkListing('E', 'all', [entry(1, 'pending', 'E')], model.begin('E'), 'list');
  }],
  ['another status than the user gave', ({ model, store, entry }) => {
    store(1);
    model.userLine('quorvel-sandbox: user rejected suggestion 1 on Folder/Doc.md');
    model.checkListing('D', 'all', [entry(1, 'accepted')], model.begin('D'), 'list');
  }],
  ['still pending after the user decided', ({ model, store, entry }) => {
    store(1);
    model.userLine('quorvel-sandbox: user accepted suggestion 1 on Folder/Doc.md (version 1 -> 2)');
    model.checkListing('D', 'all', [entry(1, 'pending')], model.begin('D'), 'list');
  }],
  ['a decision the log never shows', ({ model, store, entry, tick }) => {
    store(1);
    model.checkListing('D', 'all', [entry(1, 'rejected')], model.begin('D'), 'list');
    tick(kLogLagMs + 1);
    model.expireWaits();
  }],
  ['gone from the pending ones without a decision', ({ model, store, tick }) => {
    store(1);
    model.checkListing('D', 'pending', [], model.begin('D'), 'read');
    tick(kLogLagMs + 1);
    model.expireWaits();
  }],
  ['a version that goes back', ({ model }) => {
    model.sawVersion('D', 4, model.begin('D'), 'read');
    model.sawVersion('D', 3, model.begin('D'), 'read');
  }],
  ['an older version than the user logged', ({ model }) => {
    model.userLine('quorvel-sandbox: user edited Folder/Doc.md (version 6 -> 7)');
    model.sawVersion('D', 6, model.begin('D'), 'read');
  }],
  ['a tree revision that goes back', ({ model }) => {
    model.sawTreeRevision(5, model.begin(null), 'folders');
    model.sawTreeRevision(4, model.begin(null), 'folders');
  }],
  ['one suggestion ID for two writes', ({ model }) => {
    model.stored({ id: 9, docId: 'D', operationId: 'op-a', expected: 'a', replacement: 'b' }, 'suggest');
    model.stored({ id: 9, docId: 'D', operationId: 'op-b', expected: 'a', replacement: 'c' }, 'suggest');
  }],
  ['a decision made twice', ({ model }) => {
    model.userLine('quorvel-sandbox: user accepted suggestion 4 on Folder/Doc.md (version 1 -> 2)');
    model.userLine('quorvel-sandbox: user rejected suggestion 4 on Folder/Doc.md');
  }],
  ['other text than was stored', ({ model, store, entry }) => {
    store(1);
    model.checkListing('D', 'all', [{ ...entry(1, 'pending'), replacement: 'z' }], model.begin('D'), 'list');
  }],
];

for (const [name, act] of cases) {
  test(`a violation: ${name}`, () => {
    const f = fixture();
    act(f);
    f.model.expireWaits(true);
    assert.ok(f.model.violations.length > 0, 'the model saw nothing wrong');
  });
}

test('a decision listed before its log line arrives waits for the line', () => {
  const { model, store, entry, tick } = fixture();
  store(1);
  model.checkListing('D', 'all', [entry(1, 'accepted')], model.begin('D'), 'list');
  assert.equal(model.waiting, 1);
  tick(100);
  model.userLine('quorvel-sandbox: user accepted suggestion 1 on Folder/Doc.md (version 1 -> 2)');
  assert.equal(model.waiting, 0);
  model.expireWaits(true);
  assert.deepEqual(model.violations, []);
});

test('a suggestion decided while the pending ones were listed may be missing from them', () => {
  const { model, store } = fixture();
  store(1);
  model.checkListing('D', 'pending', [], model.begin('D'), 'read');
  model.userLine('quorvel-sandbox: user rejected suggestion 1 on Folder/Doc.md');
  model.expireWaits(true);
  assert.deepEqual(model.violations, []);
});

test('a suggestion stored after the listing began may be missing from it', () => {
  const { model, store, entry } = fixture();
  const start = model.begin('D');
  store(1);
  model.checkListing('D', 'all', [], start, 'list');
  model.checkListing('D', 'pending', [entry(1, 'pending')], start, 'read');
  model.expireWaits(true);
  assert.deepEqual(model.violations, []);
});

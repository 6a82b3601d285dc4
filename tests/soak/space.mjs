// The generated space: a few hundred Markdown documents in nested folders, in every script of
// text (astral characters, combining marks, right-to-left text, emoji sequences among them),
// a few near the 1 MiB that one Native Messaging message carries, with instruction files and
// seed comments, written as the sandbox loads a folder (tools/sandbox/loader.h).
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

// Letters of each script as code point ranges; a word takes its characters from one script.
// Marks (the second list) follow letters, as combining marks do in real text.
const kScripts = [
  ['Latin', [[0x61, 0x7a], [0xe0, 0xff], [0x100, 0x17f]], []],
  ['Greek', [[0x3b1, 0x3c9], [0x391, 0x3a9]], []],
  ['Cyrillic', [[0x430, 0x44f], [0x410, 0x42f]], []],
  ['Armenian', [[0x561, 0x586], [0x531, 0x556]], []],
  ['Georgian', [[0x10d0, 0x10fa], [0x1c90, 0x1cba]], []],
  ['Hebrew', [[0x5d0, 0x5ea]], [[0x5b0, 0x5bc]]],
  ['Arabic', [[0x627, 0x64a]], [[0x64b, 0x652]]],
  ['Syriac', [[0x710, 0x72f]], [[0x730, 0x74a]]],
  ['Thaana', [[0x780, 0x7a5]], []],
  ['NKo', [[0x7ca, 0x7ea]], []],
  ['Devanagari', [[0x905, 0x939]], [[0x93e, 0x94c]]],
  ['Bengali', [[0x995, 0x9b9]], [[0x9be, 0x9c4]]],
  ['Gurmukhi', [[0xa15, 0xa28]], [[0xa3e, 0xa42]]],
  ['Gujarati', [[0xa95, 0xaa8]], [[0xabe, 0xac5]]],
  ['Tamil', [[0xb95, 0xba9]], [[0xbbe, 0xbc2]]],
  ['Telugu', [[0xc15, 0xc28]], [[0xc3e, 0xc44]]],
  ['Kannada', [[0xc95, 0xca8]], [[0xcbe, 0xcc4]]],
  ['Malayalam', [[0xd15, 0xd28]], [[0xd3e, 0xd44]]],
  ['Sinhala', [[0xd9a, 0xdb1]], [[0xdcf, 0xdd4]]],
  ['Thai', [[0xe01, 0xe2e]], [[0xe34, 0xe3a]]],
  ['Lao', [[0xe81, 0xe82]], []],
  ['Tibetan', [[0xf40, 0xf47], [0xf49, 0xf6c]], [[0xf71, 0xf7d]]],
  ['Myanmar', [[0x1000, 0x102a]], [[0x102b, 0x1032]]],
  ['Ethiopic', [[0x1200, 0x1248]], []],
  ['Cherokee', [[0x13a0, 0x13f4], [0xab70, 0xabbf]], []],
  ['Canadian Syllabics', [[0x1401, 0x166c]], []],
  ['Ogham', [[0x1681, 0x169a]], []],
  ['Runic', [[0x16a0, 0x16ea]], []],
  ['Khmer', [[0x1780, 0x17b3]], [[0x17b6, 0x17c5]]],
  ['Mongolian', [[0x1820, 0x1878]], []],
  ['Glagolitic', [[0x2c00, 0x2c2e], [0x2c30, 0x2c5e]], []],
  ['Coptic', [[0x2c80, 0x2ce3]], []],
  ['Tifinagh', [[0x2d30, 0x2d67]], []],
  ['Hiragana', [[0x3041, 0x3096]], []],
  ['Katakana', [[0x30a1, 0x30fa]], []],
  ['Han', [[0x4e00, 0x9fff]], []],
  ['Yi', [[0xa000, 0xa48c]], []],
  ['Vai', [[0xa500, 0xa60b]], []],
  ['Hangul', [[0xac00, 0xd7a3]], []],
  ['Linear B', [[0x10000, 0x1000b]], []],
  ['Gothic', [[0x10330, 0x1034a]], []],
  ['Deseret', [[0x10400, 0x1044f]], []],
  ['Osage', [[0x104b0, 0x104d3], [0x104d8, 0x104fb]], []],
  ['Cuneiform', [[0x12000, 0x12399]], []],
  ['Egyptian', [[0x13000, 0x1342e]], []],
  ['Mathematical', [[0x1d400, 0x1d433]], []],
  ['Adlam', [[0x1e900, 0x1e943]], []],
  ['Han Extension B', [[0x20000, 0x2a6df]], []],
];

// Sequences that text of any script holds now and then.
const kSpecials = [
  '👩‍💻', '🇩🇪', '👍🏽', '😀', '🧪', 'e\u0301', '\u00a0', '\u200d', '\u200c', '\u200f', '\u200e',
  'İ', 'ß', 'ẞ', 'ǅ', 'ﬁ', 'K', 'Ω', 'ς', '"', '\\', '`code`', '**bold**', '[link](https://example.com/)',
];

function character(random, ranges) {
  const [low, high] = random.pick(ranges);
  return String.fromCodePoint(random.int(low, high));
}

export function word(random, script = random.pick(kScripts)) {
  const [, letters, marks] = script;
  let text = '';
  for (let n = random.int(1, 8); n > 0; --n) {
    text += character(random, letters);
    if (marks.length > 0 && random.chance(0.3)) text += character(random, marks);
  }
  return text;
}

// A line of words of one script, with a special sequence now and then.
export function sentence(random, words = random.int(3, 14)) {
  const script = random.pick(kScripts);
  const parts = [];
  for (let i = 0; i < words; ++i) parts.push(random.chance(0.06) ? random.pick(kSpecials) : word(random, script));
  return parts.join(' ');
}

// Markdown of about `bytes` UTF-8 bytes: a heading, then paragraphs, lists, quotes and code.
export function markdown(random, bytes, heading = sentence(random, 3)) {
  const blocks = [`# ${heading}`];
  let size = Buffer.byteLength(blocks[0]);
  while (size < bytes) {
    const kind = random.weighted({ paragraph: 6, list: 2, quote: 1, code: 1 });
    let block;
    if (kind === 'paragraph') {
      const lines = [];
      for (let n = random.int(1, 5); n > 0; --n) lines.push(sentence(random));
      block = lines.join('\n');
    } else if (kind === 'list') {
      const items = [];
      for (let n = random.int(2, 6); n > 0; --n) items.push(`- ${sentence(random, random.int(2, 6))}`);
      block = items.join('\n');
    } else if (kind === 'quote') {
      block = `> ${sentence(random)}`;
    } else {
      block = '```\n' + `let x = "${word(random)}"; // \\ ${word(random)}` + '\n```';
    }
    blocks.push(block);
    size += Buffer.byteLength(block) + 2;
  }
  return blocks.join('\n\n') + '\n';
}

// Exactly `bytes` bytes of Markdown: long lines of three-byte characters, cut at a character.
function large(random, bytes) {
  let text = markdown(random, 4000);
  const script = kScripts.find(([name]) => name === 'Han');
  const lines = [];
  let size = Buffer.byteLength(text);
  while (size < bytes) {
    const line = Array.from({ length: 40 }, () => word(random, script)).join(' ');
    lines.push(line);
    size += Buffer.byteLength(line) + 1;
  }
  text += lines.join('\n') + '\n';
  const buffer = Buffer.from(text);
  let cut = bytes;
  while (cut > 0 && (buffer[cut] & 0xc0) === 0x80) --cut;
  return buffer.subarray(0, cut).toString('utf8');
}

// A file or folder name: words of one script, nothing hidden, no slash, at most ~120 bytes.
function name(random, taken) {
  for (;;) {
    let candidate = sentence(random, random.int(1, 3)).replace(/[/\\"`*[\]()]/g, '').replace(/\s+/g, ' ').trim();
    while (Buffer.byteLength(candidate) > 120) candidate = [...candidate].slice(0, -1).join('');
    if (candidate === '' || candidate.startsWith('.') || taken.has(candidate)) continue;
    taken.add(candidate);
    return candidate;
  }
}

// Near the limit: the review document (content plus its few members) must still fit in one
// 1,048,576-byte message with little to spare, and one goes past it.
export const kNearLimitBytes = [1_000_000, 1_020_000, 1_035_000, 1_044_000];
export const kPastLimitBytes = 1_060_000;

// Writes the space into `root` and returns what the driver needs to know of it: the folder
// paths and, per document path, its size and whether it is one of the large ones.
export function generateSpace(random, root, { documents = 300, folders = 14 } = {}) {
  const folderPaths = [''];
  const folderNames = new Map([['', new Set()]]);
  for (let i = 0; i < folders; ++i) {
    const parent = random.pick(folderPaths.filter((p) => p.split('/').length < 3));
    const folder = path.posix.join(parent, name(random, folderNames.get(parent)));
    folderPaths.push(folder);
    folderNames.set(folder, new Set());
    mkdirSync(path.join(root, folder), { recursive: true });
  }
  mkdirSync(path.join(root, '.quorvel'), { recursive: true });
  writeFileSync(path.join(root, '.quorvel/instructions.md'), `Keep the tone. ${sentence(random)}\n`);

  const docs = [];
  const sizes = [...kNearLimitBytes, kPastLimitBytes, 500_000, 700_000, 850_000];
  for (let i = 0; i < documents; ++i) {
    const folder = random.pick(folderPaths);
    const stem = name(random, folderNames.get(folder));
    let bytes;
    if (i < sizes.length) bytes = sizes[i];
    else if (random.chance(0.1)) bytes = random.int(20_000, 200_000);
    else bytes = random.int(200, 8_000);
    const content = bytes >= 400_000 ? large(random, bytes) : markdown(random, bytes);
    const file = path.join(root, folder, `${stem}.md`);
    writeFileSync(file, content);
    const side = path.join(root, folder, '.quorvel');
    if (random.chance(0.3)) {
      mkdirSync(side, { recursive: true });
      const comments = [];
      for (let n = random.int(1, 4); n > 0; --n) {
        // A quote from the document, or none for a comment on the whole of it.
        const chars = [...content.slice(0, 3000)];
        const at = random.int(0, Math.max(0, chars.length - 10));
        const quote = random.chance(0.8) ? chars.slice(at, at + random.int(1, 8)).join('') : '';
        comments.push({ quote: quote.includes('\n') ? '' : quote, body: sentence(random, 5) });
      }
      writeFileSync(path.join(side, `${stem}.comments.json`), JSON.stringify(comments));
    }
    if (random.chance(0.1)) {
      mkdirSync(side, { recursive: true });
      writeFileSync(path.join(side, `${stem}.instructions.md`), `${sentence(random, 6)}\n`);
    }
    docs.push({ path: path.posix.join(folder, `${stem}.md`), bytes: Buffer.byteLength(content) });
  }
  return { folders: folderPaths.filter((p) => p !== ''), documents: docs };
}

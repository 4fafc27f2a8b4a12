'use strict';
// "My pictures" in the page's host: the file input's choice written where the game reads
// it (names made safe, files too large never read, a late or cancelled choice), and the
// set kept in the browser's storage and put back before the next visit's game starts.
const test = require('node:test');
const assert = require('node:assert/strict');
const { generatedHost, recordingLog } = require('./kit');

const { api } = generatedHost();
const WRITABLE = '/home/web_user/flipnook/';

// The parts of the module's file system the host uses, in memory.
function memoryFs() {
  const files = new Map();
  const dirs = new Set(['/']);
  const parent = (p) => p.slice(0, p.lastIndexOf('/')) || '/';
  return {
    files,
    mkdirTree(p) {
      let at = '';
      for (const part of p.split('/').filter(Boolean)) dirs.add((at += '/' + part));
    },
    writeFile(p, bytes) {
      if (!dirs.has(parent(p))) throw new Error('ENOENT ' + p);
      files.set(p, Uint8Array.from(typeof bytes === 'string' ? Buffer.from(bytes) : bytes));
    },
    readFile(p) {
      if (!files.has(p)) throw new Error('ENOENT ' + p);
      return files.get(p);
    },
    readdir(p) {
      if (!dirs.has(p)) throw new Error('ENOENT ' + p);
      const names = new Set();
      for (const x of [...files.keys(), ...dirs]) if (x !== p && parent(x) === p) names.add(x.slice(p.length + 1));
      return ['.', '..', ...names];
    },
    stat: (p) => ({ mode: dirs.has(p) ? 1 : 0 }),
    isDir: (mode) => mode === 1,
    unlink: (p) => files.delete(p),
    rmdir: (p) => dirs.delete(p),
  };
}

// A document whose file inputs are answered by `choose(input)` when clicked.
function scriptedDocument(choose) {
  const inputs = [];
  return {
    inputs,
    createElement(kind) {
      const listeners = {};
      const input = {
        kind,
        addEventListener: (name, fn) => { listeners[name] = fn; },
        fire: (name) => listeners[name] && listeners[name](),
        click: () => choose(input),
      };
      inputs.push(input);
      return input;
    },
  };
}

function file(name, bytes, size) {
  return { name, size: size === undefined ? bytes.length : size,
    arrayBuffer: () => (size === undefined ? Promise.resolve(Uint8Array.from(bytes).buffer)
      : Promise.reject(new Error('read a file that is too large'))) };
}

function memoryStore(initial = new Map()) {
  const saved = [];
  return { saved, load: () => Promise.resolve(new Map(initial)), save: (files) => { saved.push(files); return Promise.resolve(true); } };
}

async function settled(host) {
  for (let i = 0; i < 50; i++) {
    const a = host.chosenPictures();
    if (a !== null) return a;
    await new Promise((r) => setImmediate(r));
  }
  return null;
}

test('a choice is written where the game reads it, with safe names, once', async () => {
  const fs = memoryFs();
  let picked = [];
  const doc = scriptedDocument((input) => {
    input.files = picked;
    input.fire('change');
  });
  const log = recordingLog();
  const host = api.createPictureHost({ log, store: memoryStore(), document: doc, fs: () => fs });
  await host.ready;
  picked = [file('cat.png', [1, 2, 3]), file('../../etc/passwd', [4]), file('huge.jpg', [], 50 * 1024 * 1024)];
  assert.equal(host.choosePictures(18), true);
  const input = doc.inputs[0];
  assert.deepEqual([input.type, input.accept, input.multiple], ['file', 'image/*', true]);
  const answer = await settled(host);
  const paths = answer.split('\n');
  assert.deepEqual(paths, ['/tmp/flipnook-chosen/0/cat.png', '/tmp/flipnook-chosen/1/.._.._etc_passwd',
    '/tmp/flipnook-chosen/2/huge.jpg']);
  assert.deepEqual([...fs.readFile(paths[0])], [1, 2, 3]);
  assert.equal(fs.readFile(paths[2]).length, 0, 'a file too large is never read');
  assert.match(log.lines.join('\n'), /huge\.jpg is too large/);
  assert.equal(host.chosenPictures(), null, 'answered once');

  // The next choice replaces the last one's files; at most one more than the game takes.
  picked = Array.from({ length: 25 }, (_, i) => file('p' + i + '.png', [i]));
  host.choosePictures(18);
  assert.equal((await settled(host)).split('\n').length, 19);
  assert.equal(fs.files.has('/tmp/flipnook-chosen/0/cat.png'), false);
});

test('a cancelled choice answers nothing chosen, and a late answer of an earlier one is dropped', async () => {
  const fs = memoryFs();
  const clicked = [];
  const doc = scriptedDocument((input) => clicked.push(input));
  const host = api.createPictureHost({ log: recordingLog(), store: memoryStore(), document: doc, fs: () => fs });
  host.choosePictures(18);
  clicked[0].fire('cancel');
  assert.equal(await settled(host), '');

  host.choosePictures(18); // never answered: the player chose again
  host.choosePictures(18);
  clicked[1].files = [file('old.png', [1])];
  clicked[1].fire('change');
  assert.equal(await settled(host), null);
  clicked[2].files = [file('new.png', [2])];
  clicked[2].fire('change');
  assert.equal(await settled(host), '/tmp/flipnook-chosen/0/new.png');

  const none = api.createPictureHost({ log: recordingLog(), store: memoryStore(), document: null, fs: () => fs });
  assert.equal(none.choosePictures(18), false, 'no page: no chooser');
});

test('the set is kept and put back before the next visit, and nothing else', async () => {
  const fs = memoryFs();
  const store = memoryStore();
  const host = api.createPictureHost({ log: recordingLog(), store, document: null, fs: () => fs });
  fs.mkdirTree(WRITABLE + 'photos-abc1');
  fs.writeFile(WRITABLE + 'photos.index', 'flipnook-photos 1\nphotos-abc1\n01.png\n02.png\n');
  fs.writeFile(WRITABLE + 'photos-abc1/01.png', [10]);
  fs.writeFile(WRITABLE + 'photos-abc1/02.png', [20]);
  fs.writeFile(WRITABLE + 'photos-abc1/stray.txt', [30]);
  fs.writeFile(WRITABLE + 'settings.json', [40]);
  host.keepPictures(WRITABLE);
  await new Promise((r) => setImmediate(r));
  assert.equal(store.saved.length, 1);
  const kept = store.saved[0];
  assert.deepEqual([...kept.keys()].sort(), ['photos-abc1/01.png', 'photos-abc1/02.png', 'photos.index']);

  // A damaged index keeps nothing new.
  fs.writeFile(WRITABLE + 'photos.index', 'flipnook-photos 1\n../../elsewhere\n01.png\n');
  host.keepPictures(WRITABLE);
  assert.equal(store.saved.length, 1);

  const next = memoryFs();
  const stored = new Map([...kept, ['../outside', Uint8Array.from([1])], ['photos-abc1/../../x.png', Uint8Array.from([2])]]);
  const again = api.createPictureHost({ log: recordingLog(), store: memoryStore(stored), document: null, fs: () => next });
  await again.ready;
  assert.equal(again.restorePictures(next, WRITABLE), 3);
  assert.deepEqual([...next.files.keys()].sort(), [WRITABLE + 'photos-abc1/01.png', WRITABLE + 'photos-abc1/02.png',
    WRITABLE + 'photos.index']);
  assert.deepEqual([...next.readFile(WRITABLE + 'photos-abc1/02.png')], [20]);
});

test('a copy the browser refuses is said, and the set kept before is back in force', async () => {
  const oldSet = new Map([['photos.index', Uint8Array.from(Buffer.from('flipnook-photos 1\nphotos-old1\n01.png\n'))],
    ['photos-old1/01.png', Uint8Array.from([7])]]);
  const writeNew = (fs, folder) => {
    fs.mkdirTree(WRITABLE + folder);
    fs.writeFile(WRITABLE + 'photos.index', 'flipnook-photos 1\n' + folder + '\n01.png\n02.png\n');
    fs.writeFile(WRITABLE + folder + '/01.png', [1]);
    fs.writeFile(WRITABLE + folder + '/02.png', [2]);
  };
  const answered = async (host) => {
    for (let i = 0; i < 50; i++) {
      const a = host.keptPictures();
      if (a !== null) return a;
      await new Promise((r) => setImmediate(r));
    }
    return null;
  };
  for (const [why, save] of [
    ['quota exceeded', () => Promise.resolve(false)],
    ['storage refused', () => Promise.reject(new Error('SecurityError'))],
  ]) {
    const fs = memoryFs();
    const log = recordingLog();
    let accept = false;
    const saved = [];
    const store = { load: () => Promise.resolve(new Map(oldSet)),
      save: (files) => (accept ? (saved.push(files), Promise.resolve(true)) : save()) };
    const host = api.createPictureHost({ log, store, document: null, fs: () => fs });
    await host.ready;
    host.restorePictures(fs, WRITABLE);

    writeNew(fs, 'photos-new2');
    assert.equal(host.keepPictures(WRITABLE), true, why);
    assert.equal(host.keptPictures(), null, why + ': no answer before the browser has one');
    assert.notEqual(await answered(host), '', why);
    assert.equal(host.keptPictures(), null, why + ': answered once');
    assert.deepEqual([...fs.files.keys()].sort(), [WRITABLE + 'photos-old1/01.png', WRITABLE + 'photos.index'], why);
    assert.match(new TextDecoder().decode(fs.readFile(WRITABLE + 'photos.index')), /photos-old1/, why);
    assert.match(log.lines.join('\n'), /error \[Pictures\]/, why);

    // Once the browser keeps a set, that one is what a later refusal puts back.
    accept = true;
    writeNew(fs, 'photos-new3');
    host.keepPictures(WRITABLE);
    assert.equal(await answered(host), '', why);
    assert.equal(saved.length, 1, why);
    accept = false;
    writeNew(fs, 'photos-new4');
    host.keepPictures(WRITABLE);
    assert.notEqual(await answered(host), '', why);
    assert.match(new TextDecoder().decode(fs.readFile(WRITABLE + 'photos.index')), /photos-new3/, why);
    assert.deepEqual([...fs.files.keys()].filter((f) => f.includes('photos-new4')), [], why);
    assert.deepEqual([...fs.readFile(WRITABLE + 'photos-new3/02.png')], [2], why);
  }

  // No stored set at all (storage switched off): a refused copy leaves no set in force.
  const fs = memoryFs();
  const host = api.createPictureHost({ log: recordingLog(), store: { load: () => Promise.resolve(new Map()),
    save: () => Promise.resolve(false) }, document: null, fs: () => fs });
  await host.ready;
  writeNew(fs, 'photos-new5');
  host.keepPictures(WRITABLE);
  assert.notEqual(await answered(host), '');
  assert.deepEqual([...fs.files.keys()], []);
});

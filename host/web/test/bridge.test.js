'use strict';
// The game's web bridge (game/host/web/WebHostBridge.cpp), built with emscripten for node,
// meeting host.js: texts cross as UTF-8, no answer keeps the previous text, callbacks run
// only when the engine delivers them and only to addresses the game handed out.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { ROOT, SECRET, tempDir, generatedHost, recordingLog, memoryStorage, startService } = require('./kit');

function findEmxx() {
  for (const dir of (process.env.PATH || '').split(':')) if (dir && fs.existsSync(path.join(dir, 'em++'))) return path.join(dir, 'em++');
  return null;
}
const emxx = findEmxx();

let M = null;
let service = null;
const { api } = generatedHost();

test.before(async () => {
  if (!emxx) return;
  const out = tempDir('flipnook-bridge-');
  const sources = ['tests/web_host/BridgeDriver.cpp', 'game/host/web/WebHostBridge.cpp', 'game/host/HostCallbacks.cpp',
    'game/core/StaticMethods.cpp', 'engine/base/Log.cpp'].map((s) => path.join(ROOT, s));
  execFileSync(emxx, ['-std=c++20', '-O1', '-Wall', '-Wextra', '-Werror', '-I' + ROOT, ...sources, '-o', path.join(out, 'bridge.js'),
    '-sMODULARIZE=1', '-sEXPORT_NAME=createBridge', '-sENVIRONMENT=node', '-sEXIT_RUNTIME=0',
    '-sEXPORTED_RUNTIME_METHODS=["ccall","UTF8ToString"]', '-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=["$autoResumeAudioContext","$dynCall"]'],
  { env: { ...process.env, NODE_PATH: '/usr/share/nodejs' }, stdio: ['ignore', 'ignore', 'inherit'] });
  M = await require(path.join(out, 'bridge.js'))({ wasmBinary: fs.readFileSync(path.join(out, 'bridge.wasm')) });
  service = await startService();
});
test.after(async () => {
  if (service) await service.stop();
});

const str = (name, ...args) => M.ccall(name, 'string', args.map((a) => (typeof a === 'number' ? 'number' : 'string')), args);
const num = (name, ...args) => M.ccall(name, 'number', args.map(() => 'number'), args);
const log = () => (M.logLines || []).join('\n');

function install(language, extra = {}) {
  const host = api.createHost({ texts: globalThis.flipnookTexts, language, version: '9.8.7', build: 'abc1234', log: recordingLog(),
    storage: memoryStorage(), fetch: globalThis.fetch, random: (b) => crypto.randomFillSync(b), ...extra });
  globalThis.flipnookHost = host;
  return host;
}

async function frames(done) {
  const deadline = Date.now() + 20000;
  while (!done()) {
    if (Date.now() > deadline) return false;
    num('t_deliver');
    await new Promise((r) => setTimeout(r, 5));
  }
  return true;
}

test('texts cross the bridge as UTF-8 in both directions', { skip: !emxx && 'no em++' }, () => {
  install('es');
  assert.equal(str('t_localized', 'TOURNAMENT_END_TEXT'), '¡Se acabó el tiempo!');
  assert.equal(str('t_localized', 'NOT_A_KEY'), 'NOT_A_KEY');
  assert.equal(str('t_localized_in', 'SOUND_TEXT', 'de', 'x'), 'Geräusche');
  assert.equal(str('t_encode', 'Zoë 😀 a+b'), 'Zo%C3%AB%20%F0%9F%98%80%20a%2Bb');
  assert.equal(str('t_version'), '9.8.7');
  assert.equal(str('t_build'), 'abc1234');
  num('t_ad');
  assert.equal(globalThis.flipnookHost.interstitialRequests(), 1);
});

test('no host, no function, an error or a null answer leaves the previous text', { skip: !emxx && 'no em++' }, () => {
  const real = install('fr');
  assert.equal(str('t_localized', 'PAUSE_TEXT'), 'Pause');
  const cases = [
    ['no host', undefined],
    ['no such function', {}],
    ['a null answer', { getLocalizedString: () => null }],
    ['an error', { getLocalizedString: () => { throw new Error('broken host'); } }],
  ];
  const printed = [];
  const saved = [console.warn, console.error];
  console.warn = console.error = (text) => printed.push(text);
  try {
    for (const [what, host] of cases) {
      globalThis.flipnookHost = host;
      assert.equal(str('t_localized', 'SOUND_TEXT'), 'Pause', what);
    }
    str('t_localized', 'SOUND_TEXT'); // a missing function is reported once
  } finally {
    [console.warn, console.error] = saved;
  }
  assert.equal(printed.filter((l) => l === '[HostBridge] the page has no host function getLocalizedString').length, 1, printed.join('\n'));
  assert.ok(printed.some((l) => /^\[HostBridge\] getLocalizedString failed: Error: broken host/.test(l)), printed.join('\n'));
  globalThis.flipnookHost = real;
  assert.equal(str('t_localized', 'SOUND_TEXT'), texts().fr.SOUND_TEXT);
  globalThis.flipnookHost = undefined;
  assert.equal(num('t_active'), 0);
  assert.equal(num('t_friends'), 0);
  assert.equal(str('t_user_id'), '0');
  num('t_deliver'); // nothing to deliver, nothing broken
});

function texts() {
  return globalThis.flipnookTexts;
}

test('the session through the bridge: login, profile, friends, invitations, at the real stand-in', { skip: !emxx && 'no em++' }, async () => {
  const config = { picture_url: service.base + 'social/', ranking_secret: SECRET };
  install('en', { config, askName: () => Promise.resolve('Mia') });
  const other = api.createHost({ texts: {}, language: 'en', config, storage: memoryStorage(), fetch: globalThis.fetch,
    random: (b) => crypto.randomFillSync(b), askName: () => Promise.resolve('Pa'), log: recordingLog() });
  let otherIn = false;
  other.logIn(7, 8);
  const success = num('t_success');
  num('t_login');
  assert.equal(num('t_success'), success); // never from inside the call
  assert.ok(await frames(() => num('t_success') > success));
  assert.equal(num('t_cancel'), 0);
  assert.equal(num('t_active'), 1);
  assert.equal(str('t_user_name'), 'Mia');
  const id = str('t_user_id_string');
  assert.match(id, /^[1-9][0-9]{14}$/);
  assert.equal(str('t_user_id'), id); // every digit of the 64-bit id

  while (!otherIn) {
    other.deliverPendingCallbacks({ call: (a) => (otherIn = a === 7), callWithInt() {} });
    await new Promise((r) => setTimeout(r, 5));
  }
  service.admin('befriend', id, other.getUserIDString());
  const gran = service.admin('add-profile', '--name', 'Gran').split(' ')[0];
  service.admin('befriend', id, gran);
  num('t_logout_with', 0);
  assert.equal(num('t_active'), 0);
  assert.equal(str('t_user_name'), '<none>');
  num('t_login');
  assert.ok(await frames(() => num('t_success') > success + 1));
  assert.equal(num('t_friends'), 1);
  assert.equal(str('t_friend', 0), other.getUserIDString());
  assert.equal(str('t_friend', 5), '<none>');

  assert.equal(num('t_invitable_count'), -1);
  num('t_load_invitable');
  assert.ok(await frames(() => num('t_invitable_count') === 1 && num('t_success') > success + 2));
  assert.equal(str('t_invitable_name', 0), 'Gran');
  M.ccall('t_invite', null, ['string'], ['0']);
  assert.ok(await frames(() => num('t_value') >= 0));
  assert.equal(num('t_value'), 1);
  // A null text reaches the host as null: nobody is invited.
  M.ccall('t_invite', null, ['number'], [0]);
  assert.ok(await frames(() => num('t_value') === 0));
});

test('only addresses the game handed out are called, each with its own kind', { skip: !emxx && 'no em++' }, () => {
  const real = install('en');
  const success = num('t_success');
  const good = num('t_success_address');
  const withValue = num('t_value_address');
  globalThis.flipnookHost = Object.assign(Object.create(real), {
    deliverPendingCallbacks(natives) {
      natives.call(123456);           // never handed out
      natives.call(withValue);        // handed out, but for a value
      natives.callWithInt(good, 5);   // handed out, but takes none
      natives.call(good + 0.5);       // not an address at all
      natives.call(0);                // none
      natives.call(good);             // the one real call
      return 6;
    },
  });
  num('t_deliver');
  assert.equal(num('t_success'), success + 1);
  assert.match(log(), /ignored callback address 123456: not a callback this library handed out/);
  assert.match(log(), new RegExp('ignored callback address ' + withValue + ':'));
  assert.match(log(), /not a whole number/);
  globalThis.flipnookHost = real;
});

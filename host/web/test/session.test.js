'use strict';
// The social-network session against the real flipnook-service on loopback: the same
// requests, signatures and profile choices as the desktop's `service` back end.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { SECRET, generatedHost, recordingLog, memoryStorage, startService, framesUntil } = require('./kit');

const { api } = generatedHost();
const PROFILE_KEY = 'flipnook.facebook-profile';

let service;
test.before(async () => {
  service = await startService();
});
test.after(async () => {
  if (service) await service.stop();
});

// A page's host on `storage` (the browser's storage, shared by reloads), counting callbacks.
function page(storage, { secret = SECRET, names = [], base } = {}) {
  const log = recordingLog();
  const asked = [];
  const host = api.createHost({
    texts: globalThis.flipnookTexts,
    language: 'en',
    config: { picture_url: (base || service.base) + 'social/', ranking_secret: secret, ranking_url: service.base + 'api/' },
    storage,
    fetch: globalThis.fetch,
    random: (b) => crypto.randomFillSync(b),
    askName: () => {
      asked.push(true);
      return Promise.resolve(names.length ? names.shift() : null);
    },
    locale: 'pt_BR',
    log,
  });
  const got = { success: 0, cancel: 0, values: [] };
  // Addresses as the bridge hands them out: 1 success, 2 cancel, 3 a value.
  const natives = {
    call: (a) => (a === 1 ? got.success++ : a === 2 ? got.cancel++ : null),
    callWithInt: (a, v) => got.values.push(v),
  };
  const frames = (done) => framesUntil(host, natives, done);
  return { host, log, asked, got, frames };
}

async function logIn(p) {
  const before = p.got.success + p.got.cancel;
  p.host.logIn(1, 2);
  assert.ok(await p.frames(() => p.got.success + p.got.cancel > before), 'no answer to the login');
}

test('the first login asks for a name, keeps the profile in the browser and logs it in at the stand-in', async () => {
  const storage = memoryStorage();
  const p = page(storage, { names: ['  Ana  '] });
  assert.equal(p.host.isSessionActive(), false);
  assert.equal(p.host.getUserName(), null);
  await logIn(p);
  assert.deepEqual(p.got, { success: 1, cancel: 0, values: [] });
  assert.equal(p.asked.length, 1);
  assert.equal(p.host.isSessionActive(), true);
  assert.equal(p.host.getUserName(), 'Ana');
  assert.equal(p.host.getUserLocale(), 'pt_BR');
  const id = p.host.getUserIDString();
  assert.match(id, /^[1-9][0-9]{14}$/);
  assert.equal(p.host.getUserID(), id);
  assert.equal(p.host.getFriendsCount(), 0);
  const stored = JSON.parse(storage.getItem(PROFILE_KEY));
  assert.equal(stored.id, id);
  assert.equal(stored.name, 'Ana');
  assert.equal(stored.session, 'open');
  assert.match(service.admin('list'), new RegExp(id + '  Ana {5}\\[plays\\]'));

  // Another family member plays in another browser; made friends, the next page load of
  // Ana's logs in silently and brings her.
  const other = page(memoryStorage(), { names: ['Dad'] });
  await logIn(other);
  const dadId = other.host.getUserIDString();
  service.admin('befriend', id, dadId);
  const reloaded = page(storage);
  reloaded.host.logInShadow(1);
  assert.ok(await reloaded.frames(() => reloaded.got.success === 1));
  assert.equal(reloaded.asked.length, 0); // the kept profile: no question
  assert.equal(reloaded.host.getUserName(), 'Ana');
  assert.equal(reloaded.host.getFriendsCount(), 1);
  assert.equal(reloaded.host.getFriendIdAt(0), dadId);
  assert.equal(reloaded.host.getFriendIdAt(1), null);

  // Logged out, the next load stays logged out; a login takes the same profile again.
  reloaded.host.logOut(1, 2);
  assert.ok(await reloaded.frames(() => reloaded.got.success === 2));
  assert.equal(reloaded.host.isSessionActive(), false);
  assert.equal(reloaded.host.getUserName(), null);
  assert.equal(JSON.parse(storage.getItem(PROFILE_KEY)).session, 'closed');
  const later = page(storage);
  later.host.logInShadow(1);
  await new Promise((r) => setTimeout(r, 100));
  later.host.deliverPendingCallbacks({ call: () => assert.fail('a silent login after a logout'), callWithInt() {} });
  assert.equal(later.host.isSessionActive(), false);
  await logIn(later);
  assert.equal(later.got.success, 1);
  assert.equal(later.host.getUserIDString(), id);
  assert.equal(later.asked.length, 0);
});

test('invitable friends and invitations go through the stand-in', async () => {
  const p = page(memoryStorage(), { names: ['Kid'] });
  await logIn(p);
  const id = p.host.getUserIDString();
  const gran = service.admin('add-profile', '--name', 'Gran', '--last-name', 'Ode').split(' ')[0];
  service.admin('befriend', id, gran);

  assert.equal(p.host.getInvitableFriendsTokenCount(), -1);
  p.host.inviteFriends('0', 3); // nothing loaded yet: nobody to invite
  assert.ok(await p.frames(() => p.got.values.length === 1));
  assert.deepEqual(p.got.values, [0]);
  p.host.getInvitableFriendsTokens(1);
  assert.equal(p.host.getInvitableFriendsTokenCount(), -1);
  assert.ok(await p.frames(() => p.got.success === 2));
  assert.equal(p.host.getInvitableFriendsTokenCount(), 1);
  assert.equal(p.host.getInvitableFriendTokenNameAt(0), 'Gran');
  const token = p.host.getInvitableFriendToken(0);
  assert.equal(token.length, 48);
  assert.equal(p.host.getInvitableFriendTokenImageURLAt(0), service.base + 'social/' + token + '/picture?width=100&height=100');
  assert.equal(p.host.getInvitableFriendToken(1), null);
  assert.equal(p.host.getInvitableFriendToken(-1), null);

  p.host.inviteFriends('0,0,5', 3);
  assert.ok(await p.frames(() => p.got.values.length === 2));
  assert.equal(p.got.values[1], 1);
  assert.match(service.admin('list'), new RegExp('invitations \\(\\d+\\):[\\s\\S]*' + id + ' -> ' + gran));

  // Logged out: no user, an empty list at once.
  p.host.logOut();
  p.host.getInvitableFriendsTokens(1);
  assert.equal(p.host.getInvitableFriendsTokenCount(), 0);
});

test('a refusing or absent stand-in, a damaged profile and a cancelled name cancel the login', async () => {
  const refused = page(memoryStorage(), { secret: 'another-secret-0123456789', names: ['Eve'] });
  await logIn(refused);
  assert.deepEqual([refused.got.success, refused.got.cancel], [0, 1]);
  assert.equal(refused.host.isSessionActive(), false);
  assert.match(refused.log.lines.join('\n'), /social-network login failed: POST \/social\/login answered 40[13]/);
  assert.doesNotMatch(service.admin('list'), /Eve/);

  const away = page(memoryStorage(), { names: ['Zed'], base: 'http://127.0.0.1:1/' });
  await logIn(away);
  assert.deepEqual([away.got.success, away.got.cancel], [0, 1]);

  const damaged = memoryStorage({ [PROFILE_KEY]: '{"id": "not a number", "name": "X"' });
  const d = page(damaged, { names: ['Never'] });
  await logIn(d);
  assert.deepEqual([d.got.success, d.got.cancel, d.asked.length], [0, 1, 0]);
  assert.equal(damaged.getItem(PROFILE_KEY), '{"id": "not a number", "name": "X"'); // left for mending

  const storage = memoryStorage();
  const cancelled = page(storage, { names: [null] });
  await logIn(cancelled);
  assert.deepEqual([cancelled.got.success, cancelled.got.cancel], [0, 1]);
  assert.equal(storage.getItem(PROFILE_KEY), null);

  const unconfigured = api.createHost({ texts: {}, language: 'en', config: {}, storage: memoryStorage(), fetch: globalThis.fetch,
    askName: () => Promise.resolve('Al'), log: recordingLog() });
  let cancels = 0;
  unconfigured.logIn(1, 2);
  assert.ok(await framesUntil(unconfigured, { call: (a) => a === 2 && cancels++, callWithInt() {} }, () => cancels === 1));
});

test('a logout while the login is on its way drops the late answer', async () => {
  const p = page(memoryStorage(), { names: ['Lou'] });
  p.host.logIn(1, 2);
  await new Promise((r) => setImmediate(r)); // the name is in; the request is out
  p.host.logOut();
  await new Promise((r) => setTimeout(r, 300));
  p.host.deliverPendingCallbacks({ call: () => assert.fail('a stale login answer'), callWithInt() {} });
  assert.equal(p.host.isSessionActive(), false);
});

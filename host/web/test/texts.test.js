'use strict';
// Texts, version and build, the encoder, the signature and the hand-over of callbacks.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { ROOT, generatedHost, recordingLog } = require('./kit');

const { api } = generatedHost();
const texts = globalThis.flipnookTexts;

function host(language, extra = {}) {
  const log = recordingLog();
  return { log, host: api.createHost({ texts, language, version: '9.8.7', build: 'abc1234', log, ...extra }) };
}

test('keys answer the text of the chosen language, from the desktop host\'s files', () => {
  const cases = [
    ['en', 'PAUSE_TEXT', 'Pause'],
    ['es', 'TOURNAMENT_END_TEXT', '¡Se acabó el tiempo!'],
    ['fr', 'LOADING_DATA_FACEBOOK_TEXT', 'Connexion à Facebook...'],
    ['de', 'SOUND_TEXT', 'Geräusche'],
    ['pt', 'FACEBOOK_LOGOUT', 'Sair'],
    ['it', 'MORE_GAMES', 'Altri giochi'],
    ['pt_BR', 'FACEBOOK_INVITE', 'Convidar amigos'], // a region falls back to its language
    ['pt-BR', 'FACEBOOK_INVITE', 'Convidar amigos'],
    ['DE', 'SOUND_TEXT', 'Geräusche'],
  ];
  for (const [language, key, text] of cases) assert.equal(host(language).host.getLocalizedString(key, null, null), text, language + ' ' + key);
});

test('every text of every file is there, and a language without its own text takes the English one', () => {
  const dir = path.join(ROOT, 'host', 'desktop', 'resources', 'com', 'Pelmarsh', 'flipnook', 'texts');
  const english = fs.readFileSync(path.join(dir, 'Texts.properties'), 'utf8');
  const keys = english.split('\n').filter((l) => /^[A-Z]/.test(l)).map((l) => l.split('=')[0]);
  assert.ok(keys.length > 40);
  for (const lang of api.LANGUAGES) {
    const h = host(lang);
    for (const key of keys) {
      const t = h.host.getLocalizedString(key, null, null);
      assert.notEqual(t, key, lang + ' ' + key);
      assert.ok(t === texts[lang][key] || (texts[lang][key] === undefined && t === texts.en[key]), lang + ' ' + key);
    }
    assert.deepEqual(h.log.lines, []);
  }
  // A text with a character the files write as an escape or a continuation keeps it.
  for (const lang of api.LANGUAGES) for (const t of Object.values(texts[lang])) assert.ok(!/\\u[0-9a-f]{4}|\\$/i.test(t), t);
});

test('a language without texts is English with one warning; the other two texts pick a language and a fallback', () => {
  const sw = host('sw-KE');
  assert.equal(sw.host.language, 'en');
  assert.equal(sw.host.getLocalizedString('PAUSE_TEXT', null, null), 'Pause');
  assert.equal(sw.log.lines.length, 1);
  assert.match(sw.log.lines[0], /no texts for language "sw-KE"; using English/);
  const en = host('en').host;
  assert.equal(en.getLocalizedString('SOUND_TEXT', 'de', null), 'Geräusche');
  assert.equal(en.getLocalizedString('NO_SUCH_KEY', null, 'stand-in'), 'stand-in');
  assert.equal(en.getLocalizedString(null, null, null), '');
  assert.equal(host(null).host.language, 'en');
});

test('the browser\'s languages pick the first one with texts; ?lang= and the options win over a saved choice', () => {
  const cases = [
    [['sw-KE', 'ar-EG', 'en'], 'ar', 0],
    [['zh-CN'], 'zh', 0],
    [['he'], 'he', 0],
    [['sw', 'yo'], 'en', 1], // none with texts: English, with a warning
    [[], 'en', 0],
  ];
  for (const [browserLanguages, expected, warnings] of cases) {
    const { host: h, log } = host(null, { browserLanguages });
    assert.equal(h.getLanguage(), expected, browserLanguages.join(','));
    assert.equal(log.lines.length, warnings, browserLanguages.join(','));
  }
  // Following the browser, the saved choice is taken; an unknown one is refused and logged.
  const follows = host(null, { browserLanguages: ['de-DE'] });
  follows.host.useSavedLanguage('ja');
  assert.equal(follows.host.getLocalizedString('LANGUAGE_NAME', null, null), '日本語');
  follows.host.useSavedLanguage('xx');
  assert.equal(follows.host.getLanguage(), 'ja');
  assert.match(follows.log.lines.join('\n'), /no texts for the saved language "xx"/);
  // ?lang= chose for this visit: the saved choice waits; the options' choice applies at once.
  const asked = host('fr', { browserLanguages: ['de-DE'] }).host;
  asked.useSavedLanguage('ja');
  assert.equal(asked.getLanguage(), 'fr');
  asked.setLanguage('uk');
  assert.equal(asked.getLocalizedString('LANGUAGE_NAME', null, null), 'Українська');
  asked.setLanguage(null);
  assert.equal(asked.language, 'de');
});

test('a missing key answers the key itself with one log line', () => {
  const { host: h, log } = host('fr');
  assert.equal(h.getLocalizedString('NOT_A_KEY', null, null), 'NOT_A_KEY');
  assert.equal(h.getLocalizedString('NOT_A_KEY', null, null), 'NOT_A_KEY');
  assert.deepEqual(log.lines, ['warn [StaticMethods] no text for key "NOT_A_KEY" in language fr']);
});

test('version and build come from the build', () => {
  const { host: h } = host('en');
  assert.equal(h.appVersion(), '9.8.7');
  assert.equal(h.appBuild(), 'abc1234');
  assert.deepEqual(globalThis.flipnookBuild, { version: '9.8.7', build: 'abc1234' });
});

test('texts are encoded as the Java host encodes them: RFC 3986 of the UTF-8 bytes', () => {
  const cases = [
    ['', ''],
    ['abcXYZ019-._~', 'abcXYZ019-._~'],
    ['a b+c&d=e/f?g', 'a%20b%2Bc%26d%3De%2Ff%3Fg'],
    ['José Ñandú', 'Jos%C3%A9%20%C3%91and%C3%BA'],
    ['€ 😀', '%E2%82%AC%20%F0%9F%98%80'],
    ['\ud800x', '%3Fx'], // a lone surrogate: "?" as Java's UTF-8 makes it
    ['*\'()!', '%2A%27%28%29%21'],
  ];
  for (const [text, encoded] of cases) assert.equal(api.encodeString(text), encoded, text);
  assert.equal(api.encodeString(null), '');
  // Any URL decoder gives the text back.
  for (let i = 0; i < 200; i++) {
    const s = Array.from({ length: 20 }, () => String.fromCodePoint(Math.floor(Math.random() * 0x2ffff) % 0xd7ff + 1)).join('');
    assert.equal(decodeURIComponent(api.encodeString(s)), s);
  }
});

test('the stand-in\'s signature is the HMAC-SHA256 the service checks', () => {
  assert.equal(api.hmacSha256Hex('Jefe', 'what do ya want for nothing?'), '5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843');
  for (const [secret, message] of [['k', ''], ['x'.repeat(64), 'POST\n/social/login\n{}'], ['y'.repeat(200), 'é'.repeat(100)], ['s€cret', 'a'.repeat(55)], ['s', 'b'.repeat(64)]])
    assert.equal(api.hmacSha256Hex(secret, message), crypto.createHmac('sha256', secret).update(message, 'utf8').digest('hex'), secret.length + '/' + message.length);
  assert.equal(api.signature('s', 'GET', '/social/1/invitable', '', 1767312000),
    '1767312000:' + crypto.createHmac('sha256', 's').update('GET\n/social/1/invitable\n1767312000\n').digest('hex'));
});

test('callbacks reach the game only when it asks, in order; one queued meanwhile waits a frame', () => {
  const storage = require('./kit').memoryStorage();
  const { host: h } = host('en', { storage, askName: () => Promise.resolve(null) });
  const calls = [];
  const natives = {
    call: (a) => {
      calls.push('call ' + a);
      if (a === 11) h.inviteFriends(null, 99); // posts from inside a callback
    },
    callWithInt: (a, v) => calls.push('int ' + a + ' ' + v),
  };
  h.logOut(11, 12);
  h.inviteFriends('0', 13);
  assert.deepEqual(calls, []); // never from inside an operation
  assert.equal(h.deliverPendingCallbacks(natives), 2);
  assert.deepEqual(calls, ['call 11', 'int 13 0']);
  assert.equal(h.deliverPendingCallbacks(natives), 1);
  assert.deepEqual(calls.slice(2), ['int 99 0']);
  assert.equal(h.deliverPendingCallbacks(natives), 0);
  // A failing callback is logged; the next one still runs.
  const log = recordingLog();
  const h2 = api.createHost({ texts, language: 'en', log });
  h2.logOut(1, 2);
  h2.logOut(3, 4);
  const ran = [];
  h2.deliverPendingCallbacks({ call: (a) => { ran.push(a); if (a === 1) throw new Error('boom'); }, callWithInt() {} });
  assert.deepEqual(ran, [1, 3]);
  assert.match(log.lines.join('\n'), /callback 1 failed: Error: boom/);
});

test('the invitation rows and ids are read as the Java host reads them', () => {
  assert.deepEqual(api.parseInviteRows('4,0,7', 5), [4, 0]);
  assert.deepEqual(api.parseInviteRows(' 1 ,1,,x,-1,2', 3), [1, 2]);
  assert.deepEqual(api.parseInviteRows('0', -1), []);
  assert.deepEqual(api.parseInviteRows(null, 3), []);
  assert.deepEqual(api.parseInviteRows('1234567890,1', 3), [1]);
  assert.equal(api.parseId(' 42 '), 42n);
  assert.equal(api.parseId('9223372036854775807'), 9223372036854775807n);
  for (const bad of ['0', '-5', 'x', '', '9223372036854775808', null]) assert.equal(api.parseId(bad), 0n, String(bad));
  for (let i = 0; i < 100; i++) assert.match(api.newProfileId((b) => crypto.randomFillSync(b)), /^[1-9][0-9]{14}$/);
});

test('open URL opens web addresses only, without a way back to the page', () => {
  const opened = [];
  const { host: h } = host('en', { openWindow: (...a) => opened.push(a) });
  assert.equal(h.openURL('https://example.org/a?b=c'), true);
  for (const bad of ['javascript:alert(1)', 'file:///etc/passwd', 'https://', 'http://a b', 'http://x\n', null])
    assert.equal(h.openURL(bad), false, String(bad));
  assert.deepEqual(opened, [['https://example.org/a?b=c', '_blank', 'noopener,noreferrer']]);
});

test('the game\'s settings come from the page\'s config as config.ini lines', () => {
  const { host: h } = host('en', { config: { ranking_url: 'http://h:1/api/', ranking_secret: 's3', picture_url: 'http://h:1/social/', other: 'x' } });
  assert.equal(h.configIni(), 'ranking_url=http://h:1/api/\nranking_secret=s3\npicture_url=http://h:1/social/\n');
  assert.equal(host('en', { config: { ranking_url: 'a\nranking_secret=evil' } }).host.configIni(), '');
});

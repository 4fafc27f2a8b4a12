// Flipnook's host in the browser: what the Java host gives the game on the desktop
// (texts, version and build, the encoder, ads, the social-network session) for the web
// bridge (game/host/web/WebHostBridge.cpp), which calls `globalThis.flipnookHost` by the
// Java methods' names. Answers that come later are queued and handed to the game only by
// deliverPendingCallbacks, which the engine calls once per frame on its thread.
//
// build.py puts the texts (globalThis.flipnookTexts) in front of this file. In node the
// file exports its parts for the tests instead of installing itself.
(function (root, factory) {
  'use strict';
  const api = factory(root);
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.flipnookHost = api.createBrowserHost(root);
})(globalThis, function (root) {
  'use strict';

  const LANGUAGES = ['en', 'es', 'fr', 'de', 'pt', 'it', 'ar', 'he', 'zh', 'ja', 'ko', 'hi', 'ru', 'uk', 'pl', 'nl',
    'tr', 'el'];
  const RIGHT_TO_LEFT = ['ar', 'he'];
  const PROFILE_KEY = 'flipnook.facebook-profile';
  const TIMEOUT_MS = 20000;
  const TAG = 'FacebookManager';

  // --- texts --------------------------------------------------------------------------

  function baseLanguage(tag) {
    let t = String(tag).trim().replace(/_/g, '-');
    const dash = t.indexOf('-');
    if (dash >= 0) t = t.substring(0, dash);
    return t.toLowerCase();
  }

  // The language for the texts ("xx", "xx-YY" or "xx_YY"): the page passes `?lang=xx` of
  // its address, else the first of the browser's languages that has texts, as the desktop
  // takes the system's. None with texts is English, with a warning.
  function chooseLanguage(requested, log, browserLanguages = []) {
    const asked = requested == null || requested === '' ? [] : [requested];
    const tags = asked.length ? asked : Array.from(browserLanguages || []).filter((t) => t);
    for (const tag of tags) {
      const lang = baseLanguage(tag);
      if (LANGUAGES.includes(lang)) return lang;
    }
    if (tags.length) log.warn('StaticMethods', 'no texts for language "' + tags.join(', ') + '"; using English');
    return 'en';
  }

  // --- encoder --------------------------------------------------------------------------

  // The UTF-8 bytes of a JS string as Java makes them: a lone surrogate becomes "?".
  function utf8Bytes(text) {
    const out = [];
    for (let i = 0; i < text.length; i++) {
      let c = text.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
        const d = text.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) {
          c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00);
          i++;
        }
      }
      if (c >= 0xd800 && c <= 0xdfff) out.push(0x3f);
      else if (c < 0x80) out.push(c);
      else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 0x3f));
      else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 0x3f), 0x80 | (c & 0x3f));
      else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 0x3f), 0x80 | ((c >> 6) & 0x3f), 0x80 | (c & 0x3f));
    }
    return out;
  }

  // RFC 3986 percent-encoding of the UTF-8 bytes: letters, digits and "-._~" stay, every
  // other byte is "%XX" in upper case. Null is the empty text.
  function encodeString(text) {
    if (text == null) return '';
    const hex = '0123456789ABCDEF';
    let out = '';
    for (const b of utf8Bytes(String(text))) {
      const unreserved = (b >= 0x41 && b <= 0x5a) || (b >= 0x61 && b <= 0x7a) || (b >= 0x30 && b <= 0x39) ||
        b === 0x2d || b === 0x2e || b === 0x5f || b === 0x7e;
      out += unreserved ? String.fromCharCode(b) : '%' + hex[b >> 4] + hex[b & 15];
    }
    return out;
  }

  // --- HMAC-SHA256 ----------------------------------------------------------------------
  // By hand: the page is often opened at http://<computer>:<port>/, not a secure context,
  // where the browser's own crypto.subtle does not exist.

  const K = new Uint32Array([
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
  ]);

  function sha256(bytes) {
    const length = bytes.length;
    const padded = new Uint8Array(((length + 9 + 63) >> 6) << 6);
    padded.set(bytes);
    padded[length] = 0x80;
    const view = new DataView(padded.buffer);
    view.setUint32(padded.length - 8, Math.floor(length / 0x20000000));
    view.setUint32(padded.length - 4, (length << 3) >>> 0);
    const h = new Uint32Array([0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]);
    const w = new Uint32Array(64);
    const rotr = (x, n) => (x >>> n) | (x << (32 - n));
    for (let off = 0; off < padded.length; off += 64) {
      for (let i = 0; i < 16; i++) w[i] = view.getUint32(off + 4 * i);
      for (let i = 16; i < 64; i++) {
        const s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >>> 3);
        const s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >>> 10);
        w[i] = (w[i - 16] + s0 + w[i - 7] + s1) >>> 0;
      }
      let [a, b, c, d, e, f, g, hh] = h;
      for (let i = 0; i < 64; i++) {
        const t1 = (hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i]) >>> 0;
        const t2 = ((rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) >>> 0;
        hh = g; g = f; f = e; e = (d + t1) >>> 0; d = c; c = b; b = a; a = (t1 + t2) >>> 0;
      }
      h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }
    const out = new Uint8Array(32);
    const outView = new DataView(out.buffer);
    for (let i = 0; i < 8; i++) outView.setUint32(4 * i, h[i]);
    return out;
  }

  function hmacSha256Hex(secret, message) {
    let key = Uint8Array.from(utf8Bytes(secret));
    if (key.length > 64) key = sha256(key);
    const inner = new Uint8Array(64 + 0), outer = new Uint8Array(64);
    for (let i = 0; i < 64; i++) {
      inner[i] = (key[i] || 0) ^ 0x36;
      outer[i] = (key[i] || 0) ^ 0x5c;
    }
    const msg = utf8Bytes(message);
    const first = new Uint8Array(64 + msg.length);
    first.set(inner);
    first.set(msg, 64);
    const innerSum = sha256(first);
    const second = new Uint8Array(64 + 32);
    second.set(outer);
    second.set(innerSum, 64);
    return Array.from(sha256(second), (b) => b.toString(16).padStart(2, '0')).join('');
  }

  // The stand-in's signature header, "SECONDS:HEX": HEX of METHOD "\n" PATH "\n" SECONDS
  // "\n" BODY keyed with the shared secret, so that the stand-in refuses an old copy.
  function signature(secret, method, path, body, seconds) {
    const time = String(seconds);
    return time + ':' + hmacSha256Hex(secret, method + '\n' + path + '\n' + time + '\n' + body);
  }

  // --- the profile ----------------------------------------------------------------------

  // A positive id in canonical decimal, or 0n.
  function parseId(text) {
    if (text == null) return 0n;
    const t = String(text).trim();
    if (!/^[+-]?[0-9]{1,19}$/.test(t)) return 0n;
    const v = BigInt(t);
    return v > 0n && v <= 0x7fffffffffffffffn ? v : 0n;
  }

  // A positive 15-digit id, like the network's own.
  function newProfileId(random) {
    const bytes = new Uint8Array(8);
    random(bytes);
    let v = 0n;
    for (const b of bytes) v = (v << 8n) | BigInt(b);
    v &= 0x7fffffffffffffffn;
    return (100000000000000n + (v % 900000000000000n)).toString();
  }

  // The game's invitation text: row indices from 0 joined by ",", the valid ones below
  // `count`, in the order given, each once.
  function parseInviteRows(rows, count) {
    const out = [];
    if (rows == null) return out;
    for (const part of String(rows).split(',')) {
      const p = part.trim();
      if (p === '' || p.length > 9 || !/^[0-9]+$/.test(p)) continue;
      const i = parseInt(p, 10);
      if (i < count && !out.includes(i)) out.push(i);
    }
    return out;
  }

  class ProfileStore {
    constructor(storage, log) {
      this.storage = storage;
      this.log = log;
    }
    exists() {
      return this.raw() != null;
    }
    raw() {
      try {
        return this.storage.getItem(PROFILE_KEY);
      } catch (e) {
        return null;
      }
    }
    // The stored profile; null if absent, damaged or without a valid id.
    read() {
      const raw = this.raw();
      if (raw == null) return null;
      let p;
      try {
        p = JSON.parse(raw);
      } catch (e) {
        this.log.warn(TAG, 'the stored profile is damaged: ' + e.message);
        return null;
      }
      if (!p || typeof p !== 'object' || parseId(p.id) === 0n) {
        this.log.warn(TAG, 'the stored profile has no valid numeric id');
        return null;
      }
      return p;
    }
    write(p) {
      try {
        this.storage.setItem(PROFILE_KEY, JSON.stringify(p));
        return true;
      } catch (e) {
        this.log.warn(TAG, 'cannot store the profile: ' + e.message);
        return false;
      }
    }
  }

  // --- the host -------------------------------------------------------------------------

  // options: texts ({lang: {key: text}}), language (chosen for this visit: ?lang=),
  // browserLanguages (navigator.languages, used without a chosen one), version, build, config
  // ({picture_url, ranking_secret}), storage (getItem/setItem), fetch, random (fills a
  // Uint8Array), askName (() => Promise<string|null>), openWindow, locale, now (ms), log.
  function createHost(options) {
    const log = options.log || consoleLog();
    const texts = options.texts || {};
    let language = chooseLanguage(options.language, log, options.browserLanguages);
    // Chosen for this visit (?lang=, or the player in the options): a saved choice yields to it.
    let chosen = options.language != null && options.language !== '';
    const config = options.config || {};
    const store = new ProfileStore(options.storage || memoryStorage(), log);
    const doFetch = options.fetch;
    const random = options.random || ((bytes) => root.crypto.getRandomValues(bytes));
    const askName = options.askName || (() => Promise.resolve(null));
    const now = options.now || (() => Date.now());
    const reportedMissing = new Set();

    const pending = []; // {address, withValue, value}
    const post = (address, value) =>
      pending.push(value === undefined ? { address, withValue: false, value: 0 } : { address, withValue: true, value });

    let interstitialRequests = 0;
    let profile = null;
    let sessionOpen = false;
    let friends = [];
    let invitable = null; // null until loaded
    let generation = 0;

    function lookup(key, lang) {
      let l = lang == null ? language : baseLanguage(lang);
      if (!LANGUAGES.includes(l)) l = 'en';
      const own = texts[l] && Object.prototype.hasOwnProperty.call(texts[l], key) ? texts[l][key] : undefined;
      if (own !== undefined) return own;
      const base = texts.en && Object.prototype.hasOwnProperty.call(texts.en, key) ? texts.en[key] : undefined;
      return base !== undefined ? base : null;
    }

    function endpoint() {
      const base = config.picture_url, secret = config.ranking_secret;
      if (!base || !secret) {
        log.warn(TAG, 'the page has no picture_url or ranking_secret: no social-network service');
        return null;
      }
      return { base: base.endsWith('/') ? base : base + '/', secret };
    }

    // A signed request; resolves to the answer's JSON object, or rejects.
    async function call(method, relative, body) {
      const e = endpoint();
      if (!e) throw new Error('not configured');
      if (!doFetch) throw new Error('no fetch');
      const url = new URL(relative, e.base);
      const path = url.pathname;
      const controller = typeof AbortController === 'function' ? new AbortController() : null;
      const timer = controller ? setTimeout(() => controller.abort(), TIMEOUT_MS) : null;
      try {
        const r = await doFetch(url.href, {
          method,
          headers: {
            'X-Flipnook-Signature': signature(e.secret, method, path, body, Math.floor(now() / 1000)),
            'Content-Type': 'application/json',
          },
          body: body === '' ? undefined : body,
          signal: controller ? controller.signal : undefined,
        });
        const text = await r.text();
        if (r.status !== 200) throw new Error(method + ' ' + path + ' answered ' + r.status);
        const answer = JSON.parse(text);
        if (!answer || typeof answer !== 'object' || Array.isArray(answer)) throw new Error('not a JSON object');
        return answer;
      } finally {
        if (timer) clearTimeout(timer);
      }
    }

    function loginBody(p) {
      const keys = ['id', 'name', 'lastName', 'email', 'gender', 'locale'];
      const o = {};
      for (const k of keys) o[k] = k === 'id' ? parseId(p.id).toString() : p[k] == null ? '' : String(p[k]);
      return JSON.stringify(o);
    }

    function friendIds(answer) {
      if (!Array.isArray(answer.friends)) throw new Error('friends is not a list');
      return answer.friends.map((f) => {
        if (!f || typeof f.id !== 'string') throw new Error('a friend without an id');
        return f.id;
      });
    }

    // Logs `p` in at the stand-in; `done(ok)`.
    function startLogin(p, gen, done) {
      call('POST', 'login', loginBody(p)).then(
        (answer) => {
          if (gen !== generation) return; // logged out meanwhile
          let ids;
          try {
            ids = friendIds(answer);
          } catch (e) {
            log.warn(TAG, 'social-network login: unexpected answer: ' + e.message);
            done(false);
            return;
          }
          friends = ids;
          profile = p;
          sessionOpen = true;
          done(true);
        },
        (failure) => {
          if (gen !== generation) return;
          log.warn(TAG, 'social-network login failed: ' + (failure && failure.message ? failure.message : failure));
          done(false);
        });
    }

    // The profile to log in with: the stored one, or a new one named by the player. Null
    // (with `cancel` posted) when the stored one is damaged: it is left for the player.
    async function profileForLogin(cancel) {
      const stored = store.read();
      if (stored === null && store.exists()) {
        post(cancel);
        return null;
      }
      if (stored) return stored;
      const typed = await askName();
      if (typed == null) {
        post(cancel);
        return null;
      }
      const name = String(typed).trim().slice(0, 50) || 'Player';
      const p = { id: newProfileId(random), name, lastName: '', email: '', gender: '', locale: options.locale || '' };
      log.info(TAG, 'new profile for ' + name + ' in the browser\'s storage');
      return p;
    }

    function field(key) {
      return sessionOpen && profile ? (profile[key] == null ? '' : String(profile[key])) : null;
    }

    function userIdString() {
      const id = field('id');
      return id === null ? null : parseId(id).toString();
    }

    function invitableAt(index) {
      return invitable && Number.isInteger(index) && index >= 0 && index < invitable.length ? invitable[index] : null;
    }

    function logOutNow() {
      ++generation;
      const p = profile || store.read();
      if (p) {
        p.session = 'closed';
        store.write(p);
      }
      sessionOpen = false;
      friends = [];
      invitable = null;
    }

    return {
      ready: Promise.resolve(),
      get language() {
        return language;
      },

      // The Java host's StaticMethods.
      appVersion: () => String(options.version || ''),
      appBuild: () => String(options.build || ''),
      getLocalizedString(key, lang, fallback) {
        if (key == null) {
          log.warn('StaticMethods', 'text asked for without a key');
          return fallback != null ? fallback : '';
        }
        const text = lookup(key, lang);
        if (text !== null) return text;
        const l = lang != null ? lang : language;
        if (!reportedMissing.has(l + '/' + key)) {
          reportedMissing.add(l + '/' + key);
          log.warn('StaticMethods', 'no text for key "' + key + '" in language ' + l);
        }
        return fallback != null ? fallback : key;
      },
      getLanguage: () => language,
      // The options' choice (null: the browser's languages again).
      setLanguage(lang) {
        chosen = lang != null && lang !== '';
        language = chooseLanguage(lang, log, options.browserLanguages);
      },
      // The player's saved choice, unless ?lang= chose one for this visit.
      useSavedLanguage(lang) {
        if (chosen || lang == null || lang === '') return;
        if (!LANGUAGES.includes(baseLanguage(lang))) {
          log.warn('StaticMethods', 'no texts for the saved language "' + lang + '"; keeping ' + language);
          return;
        }
        language = baseLanguage(lang);
      },
      encodeString,
      showAdInterstitial() {
        interstitialRequests++;
        log.info('StaticMethods', 'interstitial advertisement requested (' + interstitialRequests + ' so far); none on the web');
      },
      interstitialRequests: () => interstitialRequests,
      openURL(url) {
        // Web addresses only, in a tab that cannot reach back into the game.
        if (typeof url !== 'string' || !/^https?:\/\/[^\s\u0000-\u001f\u007f]+$/i.test(url)) {
          log.warn('Application', 'not opening "' + url + '": not an address');
          return false;
        }
        if (!options.openWindow) return false;
        options.openWindow(url, '_blank', 'noopener,noreferrer');
        return true;
      },

      // The Java host's FacebookManager.
      logIn(success, cancel) {
        const gen = ++generation;
        profileForLogin(cancel).then((p) => {
          if (!p) return;
          if (gen !== generation) return; // logged out while the player was typing
          p.session = 'open';
          startLogin(p, gen, (ok) => {
            if (ok) store.write(p);
            post(ok ? success : cancel);
          });
        });
      },
      logInShadow(success) {
        const p = store.read();
        if (!p || p.session !== 'open') return;
        startLogin(p, ++generation, (ok) => {
          if (ok) post(success);
        });
      },
      logOut(done, cancel) {
        logOutNow();
        if (done !== undefined) post(done);
      },
      isSessionActive: () => sessionOpen,
      getUserIDString: userIdString,
      getUserID() {
        return sessionOpen && profile ? parseId(profile.id).toString() : '0';
      },
      getUserName: () => field('name'),
      getUserLastName: () => field('lastName'),
      getUserEmail: () => field('email'),
      getUserGender: () => field('gender'),
      getUserLocale: () => field('locale'),
      getFriendsCount: () => (sessionOpen ? friends.length : 0),
      getFriendIdAt: (index) => (sessionOpen && Number.isInteger(index) && index >= 0 && index < friends.length ? friends[index] : null),

      getInvitableFriendsTokens(loaded) {
        invitable = null;
        const id = userIdString();
        if (id === null) {
          invitable = [];
          post(loaded);
          return;
        }
        const gen = generation;
        const e = endpoint();
        call('GET', id + '/invitable', '').then(
          (answer) => {
            const list = [];
            try {
              if (!Array.isArray(answer.invitable)) throw new Error('invitable is not a list');
              for (const f of answer.invitable) {
                if (!f || typeof f.token !== 'string' || typeof f.name !== 'string' || typeof f.picture !== 'string')
                  throw new Error('an invitable friend without token, name or picture');
                list.push({ token: f.token, name: f.name, picture: new URL(f.picture, e.base).href });
              }
            } catch (ex) {
              log.warn(TAG, 'invitable friends: unexpected answer: ' + ex.message);
              list.length = 0;
            }
            return list;
          },
          (failure) => {
            log.warn(TAG, 'invitable friends not loaded: ' + (failure && failure.message ? failure.message : failure));
            return [];
          }).then((list) => {
          if (gen !== generation) return;
          invitable = list; // an empty list when loading failed: the screen stops waiting
          post(loaded);
        });
      },
      getInvitableFriendsTokenCount: () => (invitable === null ? -1 : invitable.length),
      getInvitableFriendTokenImageURLAt: (index) => (invitableAt(index) ? invitableAt(index).picture : null),
      getInvitableFriendToken: (index) => (invitableAt(index) ? invitableAt(index).token : null),
      getInvitableFriendTokenNameAt: (index) => (invitableAt(index) ? invitableAt(index).name : null),
      inviteFriends(rows, done) {
        const id = userIdString();
        const chosen = parseInviteRows(rows, invitable === null ? -1 : invitable.length);
        if (id === null || chosen.length === 0) {
          post(done, 0);
          return;
        }
        const body = JSON.stringify({ tokens: chosen.map((k) => invitable[k].token) });
        call('POST', id + '/invitations', body).then(
          (answer) => (typeof answer.sent === 'number' ? answer.sent | 0 : 0),
          (failure) => {
            log.warn(TAG, 'invitations not sent: ' + (failure && failure.message ? failure.message : failure));
            return 0;
          }).then((sent) => {
          log.info(TAG, sent + ' invitations sent');
          post(done, sent);
        });
      },

      // Runs the callbacks queued before this call, in order, through `natives`; one queued
      // by a callback waits for the next frame. Answers how many ran.
      deliverPendingCallbacks(natives) {
        if (pending.length === 0) return 0;
        const due = pending.splice(0, pending.length);
        for (const p of due) {
          try {
            if (p.withValue) natives.callWithInt(p.address, p.value);
            else natives.call(p.address);
          } catch (e) {
            log.error(TAG, 'callback ' + p.address + ' failed: ' + e);
          }
        }
        return due.length;
      },
      pendingCallbacks: () => pending.length,

      // config.ini lines for the game's settings (game/core/BuildSettings.cpp).
      configIni() {
        let out = '';
        for (const key of ['ranking_url', 'ranking_secret', 'picture_url']) {
          const v = config[key];
          if (typeof v === 'string' && v !== '' && !/[\r\n]/.test(v)) out += key + '=' + v + '\n';
        }
        return out;
      },
    };
  }

  function consoleLog() {
    const line = (level) => (tag, text) => console[level]('[' + tag + '] ' + text);
    return { info: line('info'), warn: line('warn'), error: line('error') };
  }

  function memoryStorage() {
    const m = new Map();
    return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), removeItem: (k) => m.delete(k) };
  }

  // --- in the page ----------------------------------------------------------------------

  // Asks for the player's name over the page (the first login only); null when cancelled.
  function askNameInPage(doc, host) {
    return new Promise((resolve) => {
      const t = (key) => host.getLocalizedString(key, null, null);
      const shade = doc.createElement('div');
      shade.setAttribute('role', 'dialog');
      shade.style.cssText = 'position:fixed;inset:0;z-index:1000;display:flex;align-items:center;justify-content:center;' +
        'background:rgba(0,0,0,.55);touch-action:auto;user-select:auto;-webkit-user-select:auto';
      const form = doc.createElement('form');
      // The page's own text: the browser picks the letter forms by language (Chinese or
      // Japanese) and the order by direction.
      const lang = host.getLanguage();
      form.lang = lang;
      form.dir = RIGHT_TO_LEFT.includes(lang) ? 'rtl' : 'ltr';
      form.style.cssText = 'background:#fff8e7;border-radius:16px;padding:20px;max-width:80vw;font:20px sans-serif;' +
        'display:flex;flex-direction:column;gap:12px;color:#333';
      const label = doc.createElement('label');
      label.textContent = t('WEB_NAME_QUESTION');
      const input = doc.createElement('input');
      input.maxLength = 50;
      input.autocomplete = 'nickname';
      input.style.cssText = 'font:20px sans-serif;padding:8px';
      label.appendChild(doc.createElement('br'));
      label.appendChild(input);
      const row = doc.createElement('div');
      row.style.cssText = 'display:flex;gap:12px;justify-content:flex-end';
      const ok = doc.createElement('button');
      ok.type = 'submit';
      ok.textContent = t('WEB_NAME_OK');
      const cancel = doc.createElement('button');
      cancel.type = 'button';
      cancel.textContent = t('WEB_NAME_CANCEL');
      row.append(cancel, ok);
      form.append(label, row);
      shade.appendChild(form);
      // The game's own pointer handling must not see what happens in the dialog.
      for (const type of ['pointerdown', 'pointerup', 'pointermove', 'touchstart', 'touchend', 'mousedown', 'mouseup'])
        shade.addEventListener(type, (e) => e.stopPropagation());
      const finish = (value) => {
        shade.remove();
        resolve(value);
      };
      form.addEventListener('submit', (e) => {
        e.preventDefault();
        finish(input.value);
      });
      cancel.addEventListener('click', () => finish(null));
      input.addEventListener('keydown', (e) => {
        if (e.key === 'Escape') finish(null);
      });
      doc.body.appendChild(shade);
      input.focus();
    });
  }

  // --- "My pictures" ------------------------------------------------------------------

  const PICTURES_DB = 'flipnook-photos';
  const CHOSEN_DIR = '/tmp/flipnook-chosen/';
  // Files larger than the game takes (game/play/PhotoSet.h kMaxFileBytes) are not read.
  const MAX_CHOSEN_BYTES = 40 * 1024 * 1024;
  // The names the game gives the set's files (PhotoSet.cpp); nothing else is kept or restored.
  const INDEX_NAME = 'photos.index';
  const FOLDER_NAME = /^photos-[0-9a-z]+$/;
  const PICTURE_NAME = /^[0-9][0-9]\.png$/;

  function isSetFile(name) {
    if (name === INDEX_NAME) return true;
    const parts = String(name).split('/');
    return parts.length === 2 && FOLDER_NAME.test(parts[0]) && PICTURE_NAME.test(parts[1]);
  }

  // The set's files in IndexedDB: the page's file system lasts only for the visit. Every
  // save replaces all of them in one transaction, so a next visit finds the old set or
  // the whole new one.
  function indexedDbPictureStore(idb) {
    const opened = new Promise((resolve) => {
      if (!idb) return resolve(null);
      let request;
      try {
        request = idb.open(PICTURES_DB, 1);
      } catch (e) {
        return resolve(null);
      }
      request.onupgradeneeded = () => request.result.createObjectStore('files');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(null);
      request.onblocked = () => resolve(null);
    });
    return {
      load: () => opened.then((db) => new Promise((resolve) => {
        const files = new Map();
        if (!db) return resolve(files);
        try {
          const cursor = db.transaction('files', 'readonly').objectStore('files').openCursor();
          cursor.onsuccess = () => {
            const c = cursor.result;
            if (!c) return resolve(files);
            files.set(String(c.key), new Uint8Array(c.value));
            c.continue();
          };
          cursor.onerror = () => resolve(new Map());
        } catch (e) {
          resolve(new Map());
        }
      })),
      save: (files) => opened.then((db) => new Promise((resolve) => {
        if (!db) return resolve(false);
        let tx = null;
        try {
          tx = db.transaction('files', 'readwrite', { durability: 'strict' });
          const store = tx.objectStore('files');
          store.clear();
          files.forEach((bytes, name) => store.put(bytes, name));
          tx.oncomplete = () => resolve(true);
          tx.onerror = () => resolve(false);
          tx.onabort = () => resolve(false);
        } catch (e) {
          // A write refused at once must not let the transaction commit its clear().
          try {
            if (tx) tx.abort();
          } catch (ignored) { /* already finished */ }
          resolve(false);
        }
      })),
    };
  }

  function removeTree(FS, dir) {
    let names;
    try {
      names = FS.readdir(dir);
    } catch (e) {
      return;
    }
    for (const n of names) {
      if (n === '.' || n === '..') continue;
      const p = dir + '/' + n;
      if (FS.isDir(FS.stat(p).mode)) removeTree(FS, p);
      else FS.unlink(p);
    }
    FS.rmdir(dir);
  }

  // A chosen file's name as a file of the page's file system: no folders, no control
  // characters, not overly long.
  function safeFileName(name) {
    // eslint-disable-next-line no-control-regex
    const n = String(name || 'picture').replace(/[/\\\u0000-\u001f\u007f]/g, '_').slice(-120);
    return n === '.' || n === '..' || n === '' ? 'picture' : n;
  }

  // The page's picture chooser (a file input offering the gallery and, on phones and
  // tablets, the camera) and the durable copy of the set. `fs()` is the module's file
  // system once it runs; `store` holds the copy (indexedDbPictureStore).
  function createPictureHost(options) {
    const log = options.log;
    const store = options.store;
    let answer = null; // the last choice, until the game takes it
    let pending = 0; // which choice a late answer belongs to
    let restored = new Map();
    let durable = new Map(); // the set a next visit finds: put back when a copy fails
    let keeping = 0; // which copy the answer belongs to
    let kept = null; // its answer, until the game takes it
    const ready = store.load().then((files) => {
      restored = files;
      durable = files;
    }, () => {});

    // The copy failed: the writable folder gets back the set a next visit will find, so
    // the game never shows a set as kept that is not.
    function putBackDurable(FS, writable) {
      try {
        const lines = new TextDecoder().decode(FS.readFile(writable + INDEX_NAME)).split('\n');
        if (FOLDER_NAME.test(lines[1] || '')) removeTree(FS, writable + lines[1]);
        FS.unlink(writable + INDEX_NAME);
      } catch (e) {
        // no index: nothing of the failed set is in force
      }
      durable.forEach((bytes, name) => {
        if (!isSetFile(name)) return;
        const path = writable + name;
        FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
        FS.writeFile(path, bytes);
      });
    }

    function readChosen(files, max, choice) {
      const list = Array.from(files || []).slice(0, max + 1); // one more: the game says "too many"
      return Promise.all(list.map((f) => (f.size > MAX_CHOSEN_BYTES
        ? Promise.resolve(new Uint8Array(0))
        : f.arrayBuffer().then((b) => new Uint8Array(b), () => new Uint8Array(0)))))
        .then((contents) => {
          if (choice !== pending) return;
          const FS = options.fs();
          if (!FS) return;
          removeTree(FS, CHOSEN_DIR.slice(0, -1));
          const paths = list.map((f, i) => {
            const dir = CHOSEN_DIR + i;
            FS.mkdirTree(dir);
            const path = dir + '/' + safeFileName(f.name);
            FS.writeFile(path, contents[i]);
            if (f.size > MAX_CHOSEN_BYTES) log.warn('Pictures', f.name + ' is too large to be read (' + f.size + ' bytes)');
            return path;
          });
          answer = paths.join('\n');
        });
    }

    return {
      ready,
      // Before the game starts: the kept set into the writable folder.
      restorePictures(FS, writable) {
        let n = 0;
        restored.forEach((bytes, name) => {
          if (!isSetFile(name)) return;
          const path = writable + name;
          FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
          FS.writeFile(path, bytes);
          n++;
        });
        restored = new Map();
        return n;
      },
      choosePictures(max) {
        const doc = options.document;
        if ((!doc && !options.testChooser) || !options.fs()) return false;
        const choice = ++pending;
        answer = null;
        if (options.testChooser) { // the test seam: no input, the test's files
          options.testChooser().then((files) => {
            if (!files.length) {
              if (choice === pending) answer = '';
              return null;
            }
            return readChosen(files, Number(max) || 18, choice);
          }).catch((e) => {
            log.error('Pictures', 'the test chooser failed: ' + e);
            if (choice === pending) answer = '';
          });
          return true;
        }
        const input = doc.createElement('input');
        input.type = 'file';
        input.accept = 'image/*';
        input.multiple = true;
        input.addEventListener('change', () => {
          readChosen(input.files, Number(max) || 18, choice).catch((e) => {
            log.error('Pictures', 'chosen pictures not read: ' + e);
            if (choice === pending) answer = '';
          });
        });
        input.addEventListener('cancel', () => {
          if (choice === pending) answer = '';
        });
        input.click();
        return true;
      },
      chosenPictures() {
        const a = answer;
        answer = null;
        return a;
      },
      // The game changed the set in `writable`: its index and the files it names are copied.
      // True when a copy was begun: keptPictures answers it.
      keepPictures(writable) {
        const FS = options.fs();
        if (!FS || typeof writable !== 'string') return false;
        const copy = ++keeping;
        kept = null;
        const answer = (why) => {
          if (copy !== keeping) return;
          if (why) {
            log.error('Pictures', why);
            putBackDurable(FS, writable);
          }
          kept = why;
        };
        const files = new Map();
        try {
          const index = FS.readFile(writable + INDEX_NAME);
          const lines = new TextDecoder().decode(index).split('\n');
          if (!FOLDER_NAME.test(lines[1] || '')) throw new Error('the index names no folder of the set');
          files.set(INDEX_NAME, index);
          for (const name of lines.slice(2)) {
            if (!PICTURE_NAME.test(name)) continue;
            files.set(lines[1] + '/' + name, FS.readFile(writable + lines[1] + '/' + name));
          }
        } catch (e) {
          answer('the set could not be read to be kept: ' + e);
          return true;
        }
        store.save(files).then((ok) => {
          if (ok) durable = files; // the browser's copies complete in order
          answer(ok ? '' : 'the browser refused to keep the pictures: the set kept before stays');
        }, (e) => answer('the pictures could not be kept in the browser: ' + e));
        return true;
      },
      // Null while the copy is being made; '' once it is kept; else why it is not (the
      // old set is back in the writable folder). Answers a copy once.
      keptPictures() {
        const k = kept;
        kept = null;
        return k;
      },
    };
  }

  function createBrowserHost(win) {
    let storage;
    try {
      storage = win.localStorage;
      storage.getItem(PROFILE_KEY);
    } catch (e) {
      storage = memoryStorage(); // storage switched off: the profile lasts for this visit
    }
    const params = new URLSearchParams(win.location ? win.location.search : '');
    const nav = win.navigator || {};
    const browserLanguage = (nav.languages && nav.languages[0]) || nav.language || 'en';
    const info = win.flipnookBuild || {};
    let host = null;
    host = createHost({
      texts: win.flipnookTexts || {},
      language: params.get('lang'),
      browserLanguages: nav.languages && nav.languages.length ? nav.languages : [browserLanguage],
      version: info.version,
      build: info.build,
      config: win.flipnookConfig || {},
      storage,
      fetch: win.fetch ? win.fetch.bind(win) : null,
      random: (bytes) => win.crypto.getRandomValues(bytes),
      askName: () => askNameInPage(win.document, host),
      openWindow: (url, target, features) => win.open(url, target, features),
      locale: String(browserLanguage).replace('-', '_'),
    });
    const pictures = createPictureHost({
      log: consoleLog(),
      store: indexedDbPictureStore(win.indexedDB),
      document: win.document,
      fs: () => (win.Module && win.Module.FS) || null,
      // Under test (?test) the page's server answers the chooser (tests/e2e/web_driver.py).
      testChooser: params.has('test') && win.fetch ? () => win.fetch('test-chooser').then((r) => (r.ok ? r.json() : []))
        .then((list) => list.map((f) => {
          const bytes = Uint8Array.from(win.atob(f.data), (c) => c.charCodeAt(0));
          return { name: f.name, size: bytes.length, arrayBuffer: () => Promise.resolve(bytes.buffer) };
        })) : null,
    });
    const sessionReady = host.ready;
    Object.assign(host, pictures, { ready: Promise.all([sessionReady, pictures.ready]) });
    // Offline after the first visit; not under test, where every load must be fresh. A
    // browser offers service workers only to secure pages (https, or this computer).
    if (!params.has('test') && nav.serviceWorker && win.isSecureContext) {
      nav.serviceWorker.register('sw.js').catch((e) => console.warn('[Host] no offline copy: ' + e));
    }
    return host;
  }

  return { createHost, createBrowserHost, createPictureHost, encodeString, hmacSha256Hex, signature, parseInviteRows, parseId,
    newProfileId, chooseLanguage, LANGUAGES };
});

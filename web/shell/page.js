// The page around the game: fetches the resources and the stored settings, starts the
// WebAssembly module, runs its frames, turns pointer events into the one touch the game
// plays with, sends the game to the background while the tab is hidden, and offers the
// test hook (window.flipnook.test) that runs the desktop's script commands.
(function () {
  "use strict";

  var params = new URLSearchParams(location.search);
  var testMode = params.has("test");
  var canvas = document.getElementById("game");
  var statusBox = document.getElementById("status");
  var fullscreenButton = document.getElementById("fullscreen");
  var DESIGN_WIDTH = 640;
  var FRAME_INTERVAL = 1 / 60;
  // The game's writable folder in the in-memory file system (engine/platform/web/WebLoop.cpp).
  var WRITABLE = "/home/web_user/flipnook/";

  var logLines = [];
  var results = {};
  var started = false;
  var quit = false;
  var resolveReady, rejectReady;
  var ready = new Promise(function (resolve, reject) { resolveReady = resolve; rejectReady = reject; });
  // Milliseconds since navigation (performance.now()) of the start's stages.
  var timing = { resources: null, settings: null, runtime: null, launched: null, firstFrame: null };

  function showStatus(text) {
    statusBox.textContent = text;
    statusBox.hidden = !text;
  }

  function fail(why) {
    showStatus("Flipnook could not start: " + why);
    rejectReady(new Error(why));
  }

  // ---------------------------------------------------------------------------------
  // Settings: IndexedDB, with a synchronous journal in localStorage that makes a flush
  // durable the moment it returns (engine/platform/web/WebSettingsStore.cpp says why).
  var JOURNAL = "flipnook.settings.journal.";
  var settings = {
    persistent: false,
    db: null,
    seq: 0,
    text: "{}",
    write: function (changes) {
      if (!this.persistent) return false;
      // Keys in time order, unique across the page's tabs: microseconds, then a count.
      this.seq = Math.max(this.seq + 1, Date.now() * 1000);
      var key = JOURNAL + pad(this.seq);
      try {
        localStorage.setItem(key, changes);
      } catch (e) {
        return false;
      }
      this.commit([key], JSON.parse(changes));
      return true;
    },
    // Applies `changes` to the database; the journal records `keys` go once it committed.
    commit: function (keys, changes) {
      if (!this.db) return;
      try {
        var tx = this.db.transaction("settings", "readwrite", { durability: "strict" });
        var store = tx.objectStore("settings");
        Object.keys(changes).forEach(function (key) {
          if (changes[key] === null) store.delete(key);
          else store.put(changes[key], key);
        });
        tx.oncomplete = function () {
          keys.forEach(function (k) { localStorage.removeItem(k); });
        };
      } catch (e) {
        // The journal keeps the changes; the next start applies them again.
      }
    },
  };

  function pad(n) {
    return ("0000000000000000" + n).slice(-16);
  }

  function openDatabase() {
    return new Promise(function (resolve) {
      if (!window.indexedDB) return resolve(null);
      var timer = setTimeout(function () { resolve(null); }, 4000);
      var request;
      try {
        request = indexedDB.open("flipnook", 1);
      } catch (e) {
        clearTimeout(timer);
        return resolve(null);
      }
      request.onupgradeneeded = function () { request.result.createObjectStore("settings"); };
      request.onsuccess = function () { clearTimeout(timer); resolve(request.result); };
      request.onerror = function () { clearTimeout(timer); resolve(null); };
      request.onblocked = function () { clearTimeout(timer); resolve(null); };
    });
  }

  function readAll(db) {
    return new Promise(function (resolve) {
      var state = {};
      try {
        var cursor = db.transaction("settings", "readonly").objectStore("settings").openCursor();
        cursor.onsuccess = function () {
          var c = cursor.result;
          if (!c) return resolve(state);
          state[c.key] = c.value;
          c.continue();
        };
        cursor.onerror = function () { resolve(state); };
      } catch (e) {
        resolve(state);
      }
    });
  }

  function loadSettings() {
    try {
      localStorage.setItem(JOURNAL + "probe", "1");
      localStorage.removeItem(JOURNAL + "probe");
      settings.persistent = true;
    } catch (e) {
      settings.persistent = false;
    }
    if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(function () {});
    return openDatabase().then(function (db) {
      settings.db = db;
      return db ? readAll(db) : {};
    }).then(function (state) {
      // Records not yet known committed, oldest first, over the database.
      var records = [];
      if (settings.persistent) {
        for (var i = 0; i < localStorage.length; ++i) {
          var key = localStorage.key(i);
          if (key && key.indexOf(JOURNAL) === 0 && /^\d+$/.test(key.slice(JOURNAL.length)))
            records.push({ key: key, seq: Number(key.slice(JOURNAL.length)) });
        }
      }
      records.sort(function (a, b) { return a.seq - b.seq; });
      var merged = {};
      records.forEach(function (r) {
        var changes;
        try {
          changes = JSON.parse(localStorage.getItem(r.key));
        } catch (e) {
          return; // a record cut short cannot have been reported durable
        }
        Object.keys(changes || {}).forEach(function (k) {
          merged[k] = changes[k];
          if (changes[k] === null) delete state[k];
          else state[k] = changes[k];
        });
      });
      var keys = records.map(function (r) { return r.key; });
      settings.seq = records.length ? records[records.length - 1].seq : 0;
      if (records.length && settings.db) {
        settings.commit(keys, merged);
      } else if (records.length > 1) {
        // No database: the journal is the store; fold it into one record (written before
        // the old ones go, so a stop in between loses nothing).
        settings.seq = Math.max(settings.seq + 1, Date.now() * 1000);
        var folded = JOURNAL + pad(settings.seq);
        try {
          localStorage.setItem(folded, JSON.stringify(state));
          keys.forEach(function (k) { localStorage.removeItem(k); });
        } catch (e) { /* the records stay as they are */ }
      }
      settings.text = JSON.stringify(state);
    });
  }

  // ---------------------------------------------------------------------------------
  // Sound: effects as Web Audio buffers, the music as a media element. The browser lets
  // either start only after a touch or a key (unlock).
  var audio = {
    ctx: null,
    buffers: new Map(), // source -> Promise of AudioBuffer (null when undecodable)
    playing: new Map(), // id -> source node
    paused: false,
    unlocked: false,
    bytes: 0,
    musicEl: null,
    musicWanted: false,
    context: function () {
      if (!this.ctx) {
        var AC = window.AudioContext || window.webkitAudioContext;
        if (!AC) return null;
        this.ctx = new AC();
      }
      return this.ctx;
    },
    unlock: function () {
      var ctx = this.context();
      this.unlocked = true;
      if (ctx && ctx.state === "suspended" && !this.paused) ctx.resume().catch(function () {});
      if (this.musicEl && this.musicWanted && this.musicEl.paused) this.musicEl.play().catch(function () {});
    },
    load: function (source) {
      var known = this.buffers.get(source);
      if (known) return known;
      var self = this;
      var ctx = this.context();
      if (!ctx) return Promise.resolve(null);
      var bytes = source.charAt(0) === "/"
        ? Promise.resolve().then(function () { return Module.FS.readFile(source).slice().buffer; })
        : fetch(source).then(function (r) { if (!r.ok) throw new Error(r.status); return r.arrayBuffer(); });
      var decoded = bytes.then(function (b) {
        // The browser's decoder takes the bytes over; a copy stays for the fallback.
        var copy = b.slice(0);
        return new Promise(function (resolve, reject) { ctx.decodeAudioData(b, resolve, reject); })
          .catch(function (e) {
            var vorbis = decodeVorbis(ctx, new Uint8Array(copy));
            if (!vorbis) throw e;
            return vorbis;
          });
      }).then(function (buffer) {
        self.bytes += buffer.length * buffer.numberOfChannels * 4;
        return buffer;
      }).catch(function (e) {
        flipnookLog(3, "Audio", "sound " + source + ": " + (e && e.message || e));
        return null;
      });
      this.buffers.set(source, decoded);
      return decoded;
    },
    preload: function (source) { this.load(source); },
    decodeVorbis: function (bytes) { return decodeVorbis(this.context(), bytes); },
    play: function (id, source, loop, pitch, pan, gain) {
      var self = this;
      var ctx = this.context();
      if (!ctx) return;
      this.load(source).then(function (buffer) {
        // Before the first touch the browser would hold the sound back and play it late.
        if (!buffer || (ctx.state !== "running" && !self.paused)) return;
        var node = ctx.createBufferSource();
        node.buffer = buffer;
        node.loop = loop;
        node.playbackRate.value = Math.min(4, Math.max(0.25, pitch));
        var out = node;
        if (ctx.createStereoPanner && pan) {
          var panner = ctx.createStereoPanner();
          panner.pan.value = Math.max(-1, Math.min(1, pan));
          out.connect(panner);
          out = panner;
        }
        var level = ctx.createGain();
        level.gain.value = Math.max(0, Math.min(1, gain));
        out.connect(level);
        level.connect(ctx.destination);
        self.playing.set(id, node);
        node.onended = function () { self.playing.delete(id); };
        node.start();
      });
    },
    effects: function (what) {
      var ctx = this.ctx;
      if (what === 0) {
        this.paused = true;
        if (ctx) ctx.suspend().catch(function () {});
      } else if (what === 1) {
        this.paused = false;
        if (ctx && this.unlocked) ctx.resume().catch(function () {});
      } else {
        this.playing.forEach(function (node) { try { node.stop(); } catch (e) { /* ended */ } });
        this.playing.clear();
      }
    },
    musicPlay: function (source, loop, volume) {
      if (!this.musicEl) this.musicEl = new Audio();
      var m = this.musicEl;
      var url = new URL(source, location.href).href;
      if (m.src !== url) m.src = url;
      m.loop = loop;
      m.volume = volume;
      try { m.currentTime = 0; } catch (e) { /* not loaded yet */ }
      this.musicWanted = true;
      m.play().catch(function () { /* waits for the first touch (unlock) */ });
    },
    music: function (what, value) {
      var m = this.musicEl;
      if (!m) return;
      if (what === 0 || what === 1) {
        this.musicWanted = false;
        m.pause();
        try { m.currentTime = 0; } catch (e) { /* nothing loaded */ }
        if (what === 1) { m.removeAttribute("src"); m.load(); }
      } else if (what === 2) {
        this.musicWanted = false;
        m.pause();
      } else if (what === 3) {
        this.musicWanted = true;
        m.play().catch(function () {});
      } else if (what === 4) {
        m.volume = value;
      }
    },
    musicEnded: function () { return !!(this.musicEl && this.musicEl.ended && !this.musicEl.loop); },
    decodedBytes: function () { return this.bytes; },
  };

  // Ogg Vorbis through the module's own decoder, for a browser whose decoder refuses it.
  function decodeVorbis(ctx, bytes) {
    if (!ctx || bytes.length < 4 || String.fromCharCode(bytes[0], bytes[1], bytes[2], bytes[3]) !== "OggS") return null;
    var input = Module._malloc(bytes.length), out = Module._malloc(12);
    Module.HEAPU8.set(bytes, input);
    var samples = Module._flipnook_web_decode_vorbis(input, bytes.length, out, out + 4, out + 8);
    var channels = Module.HEAP32[out >> 2], rate = Module.HEAP32[(out + 4) >> 2], frames = Module.HEAP32[(out + 8) >> 2];
    Module._free(input);
    Module._free(out);
    if (!samples) return null;
    var buffer = ctx.createBuffer(channels, frames, rate);
    var pcm = new Int16Array(Module.HEAP16.buffer, samples, frames * channels);
    for (var c = 0; c < channels; ++c) {
      var data = buffer.getChannelData(c);
      for (var i = 0; i < frames; ++i) data[i] = pcm[i * channels + c] / 32768;
    }
    Module._free(samples);
    return buffer;
  }

  // ---------------------------------------------------------------------------------
  // Resources: the listed files into the in-memory file system before the start (in
  // parallel with the module's download), the "later" ones (music) when played.
  var resourceList = fetch("resources/files.json").then(function (r) {
    if (!r.ok) throw new Error("resources/files.json: " + r.status);
    return r.json();
  });
  var resourceBytes = resourceList.then(function (list) {
    var later = new Set(list.later || []);
    var names = Object.keys(list.files).filter(function (n) { return !later.has(n); });
    var done = 0;
    return Promise.all(names.map(function (name) {
      return fetch("resources/" + name).then(function (r) {
        if (!r.ok) throw new Error(name + ": " + r.status);
        return r.arrayBuffer();
      }).then(function (b) {
        ++done;
        showStatus("Loading… " + Math.round(100 * done / names.length) + "%");
        return [name, new Uint8Array(b)];
      });
    }));
  });

  function flipnookLog(priority, tag, message) {
    var line = tag + ": " + message;
    logLines.push(line);
    if (logLines.length > 2000) logLines.splice(0, logLines.length - 2000);
    (priority >= 3 ? console.warn : console.log)(line);
    var m = /first frame presented at ([\d.]+) s/.exec(message);
    if (m && timing.firstFrame === null) timing.firstFrame = performance.now();
  }

  // ---------------------------------------------------------------------------------
  // The canvas: the whole window. The engine keeps the game's shape between 3:4 and 9:21
  // and, on a wider window, draws the screen's own background, dimmed, beside it. Its
  // pixels are the window's, up to the design's own detail (more would only cost drawing time).
  // Once the game has started its screens are laid out for the window's shape then: a
  // window that changes size or turns afterwards shows that shape as large as it fits.
  var shape = null; // height / width, kept from the start on
  function layout() {
    var vw = window.innerWidth, vh = window.innerHeight;
    var cssW = vw, cssH = vh;
    if (shape !== null) {
      cssW = Math.min(vw, vh / shape);
      cssH = Math.round(cssW * shape);
      cssW = Math.round(cssW);
    }
    canvas.style.width = cssW + "px";
    canvas.style.height = cssH + "px";
    canvas.style.left = Math.round((vw - cssW) / 2) + "px";
    canvas.style.top = Math.round((vh - cssH) / 2) + "px";
    var dpr = window.devicePixelRatio || 1;
    var k = Math.min(dpr, Math.max(1, DESIGN_WIDTH / cssW));
    var w = Math.max(1, Math.round(cssW * k)), h = Math.max(1, Math.round(cssH * k));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      if (started) Module._flipnook_web_resize(w, h);
    }
    return [w, h];
  }

  // ---------------------------------------------------------------------------------
  // Touch: one pointer plays; another one while it is down is ignored.
  var activePointer = null;

  function pointerAt(e) {
    var r = canvas.getBoundingClientRect();
    return [(e.clientX - r.left) * canvas.width / r.width, (e.clientY - r.top) * canvas.height / r.height];
  }

  function sendPointer(phase, e) {
    if (!started || quit || testMode) return;
    var p = pointerAt(e);
    Module._flipnook_web_pointer(phase, p[0], p[1]);
  }

  canvas.addEventListener("pointerdown", function (e) {
    e.preventDefault();
    audio.unlock();
    if (activePointer !== null || (e.pointerType === "mouse" && e.button !== 0)) return;
    activePointer = e.pointerId;
    try { canvas.setPointerCapture(e.pointerId); } catch (err) { /* gone already */ }
    sendPointer(0, e);
  });
  canvas.addEventListener("pointermove", function (e) {
    if (e.pointerId === activePointer) sendPointer(1, e);
  });
  canvas.addEventListener("pointerup", function (e) {
    if (e.pointerId !== activePointer) return;
    activePointer = null;
    sendPointer(2, e);
  });
  canvas.addEventListener("pointercancel", function (e) {
    if (e.pointerId !== activePointer) return;
    activePointer = null;
    sendPointer(3, e);
  });
  // No scrolling, pinching, double-tap zoom, long-press menu or selection while playing.
  ["touchstart", "touchmove", "touchend", "gesturestart", "gesturechange", "dblclick"].forEach(function (type) {
    document.addEventListener(type, function (e) {
      if (e.target !== fullscreenButton) e.preventDefault();
    }, { passive: false });
  });
  document.addEventListener("contextmenu", function (e) { e.preventDefault(); });
  document.addEventListener("selectstart", function (e) { e.preventDefault(); });
  document.addEventListener("keydown", function () { audio.unlock(); });

  // Keys: the arrows, Tab and Shift+Tab move the game's focus ring, Enter and Space
  // press, Escape and Backspace go back (engine::NavKey's numbers). Typing in a field
  // of the page stays the field's.
  var NAV_KEYS = { ArrowUp: 0, ArrowDown: 1, ArrowLeft: 2, ArrowRight: 3, Tab: 4, Enter: 6, " ": 6,
                   Escape: 7, Backspace: 7 };
  document.addEventListener("keydown", function (e) {
    if (!started || quit || e.altKey || e.ctrlKey || e.metaKey) return;
    var t = e.target;
    if (t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.isContentEditable)) return;
    var key = NAV_KEYS[e.key];
    if (key === undefined) return;
    if (key === 4 && e.shiftKey) key = 5;
    e.preventDefault(); // no scrolling, no leaving the page, no browser focus moving away
    if (e.repeat && key >= 6) return; // a held Enter or Escape acts once
    Module._flipnook_web_key(key);
  });

  // ---------------------------------------------------------------------------------
  // Full screen, where the browser has it.
  var root = document.documentElement;
  var requestFull = root.requestFullscreen || root.webkitRequestFullscreen;
  function updateFullscreenButton() {
    var full = document.fullscreenElement || document.webkitFullscreenElement;
    var standalone = window.matchMedia && window.matchMedia("(display-mode: fullscreen), (display-mode: standalone)").matches;
    fullscreenButton.hidden = !requestFull || !!full || standalone || testMode;
  }
  fullscreenButton.addEventListener("click", function () {
    audio.unlock();
    if (!requestFull) return;
    var p = requestFull.call(root, { navigationUI: "hide" });
    if (p && p.catch) p.catch(function () {});
  });
  document.addEventListener("fullscreenchange", updateFullscreenButton);
  document.addEventListener("webkitfullscreenchange", updateFullscreenButton);
  updateFullscreenButton();

  // ---------------------------------------------------------------------------------
  // Frames: real time from requestAnimationFrame; the test hook steps exact frames.
  var lastFrame = 0;
  var scriptRunning = false;

  var nextDue = 0; // when the next game frame is due (ms, the animation frames' clock)
  function tick(now) {
    if (quit) return;
    requestAnimationFrame(tick);
    if (document.hidden || scriptRunning) { lastFrame = 0; return; }
    // A display faster than the game's rate (90, 120, 144 Hz) gets the game's rate: a
    // frame runs when one is due, give or take 2 ms of the display's jitter.
    var interval = FRAME_INTERVAL * 1000;
    if (lastFrame && now < nextDue - 2) return;
    var dt = lastFrame ? (now - lastFrame) / 1000 : FRAME_INTERVAL;
    nextDue = lastFrame ? Math.max(nextDue + interval, now - interval / 2) : now + interval;
    lastFrame = now;
    var t0 = performance.now();
    Module._flipnook_web_frame(dt);
    frameTimes.push(performance.now() - t0);
    if (frameTimes.length > 600) frameTimes.shift();
  }
  // Main-thread milliseconds of the last real-time frames (for measurements).
  var frameTimes = [];

  function hidden() {
    if (!started || quit) return;
    if (activePointer !== null) activePointer = null;
    Module._flipnook_web_visibility(document.hidden ? 1 : 0);
    lastFrame = 0;
  }
  document.addEventListener("visibilitychange", hidden);
  // A page being left (or frozen) gets the background path too: it flushes the settings.
  window.addEventListener("pagehide", function () {
    if (started && !quit) Module._flipnook_web_visibility(1);
  });
  window.addEventListener("pageshow", function (e) {
    if (e.persisted && started && !quit && !document.hidden) Module._flipnook_web_visibility(0);
  });
  window.addEventListener("resize", layout);

  // ---------------------------------------------------------------------------------
  // The test hook.
  function cString(text) {
    var n = lengthBytesUTF8(text) + 1;
    var p = Module._malloc(n);
    stringToUTF8(text, p, n);
    return p;
  }
  function lengthBytesUTF8(t) { return Module.lengthBytesUTF8(t); }
  function stringToUTF8(t, p, n) { return Module.stringToUTF8(t, p, n); }

  var queue = Promise.resolve();
  var yieldChannel = new MessageChannel();
  var yielded = [];
  yieldChannel.port1.onmessage = function () { var f = yielded.shift(); if (f) f(); };
  function soon(f) { yielded.push(f); yieldChannel.port2.postMessage(0); }

  function run(text, beforeReady) {
    var job = queue.then(function () {
      return beforeReady ? null : ready;
    }).then(function () {
      return new Promise(function (resolve, reject) {
        if (quit) return reject(new Error("the game has quit"));
        var p = cString(String(text));
        var error = Module.UTF8ToString(Module._flipnook_web_script(p));
        Module._free(p);
        if (error) return reject(new Error(error));
        scriptRunning = true;
        var go = function () {
          var r = Module._flipnook_web_pump(12);
          if (r === 1) return soon(go);
          scriptRunning = false;
          if (r === 0 || (r === -1 && quit)) resolve();
          else if (r === -2) reject(new Error("script steps failed (see flipnook.test.log)"));
          else reject(new Error("the game has quit"));
        };
        go();
      });
    });
    queue = job.catch(function () {});
    return job;
  }

  var test = {
    run: run,
    touch: function (x, y) { return run("touch " + x + " " + y); },
    drag: function (x1, y1, x2, y2, frames) { return run(["drag", x1, y1, x2, y2, frames].join(" ")); },
    wait: function (seconds) { return run("wait " + seconds); },
    step: function (frames) { return run("wait " + (Math.max(0, frames | 0) * FRAME_INTERVAL)); },
    shot: function () {
      return run("shot flipnook.shot").then(function () {
        var url = results["flipnook.shot"];
        delete results["flipnook.shot"];
        return url;
      });
    },
    dump: function () { return started ? Module.UTF8ToString(Module._flipnook_web_dump()) : ""; },
    files: results,
    log: logLines,
    timing: timing,
    frameTimes: frameTimes,
    get frames() { return started ? Module._flipnook_web_frames() : 0; },
    get settingsText() { return settings.text; },
  };
  window.flipnook = { ready: ready, test: test, testMode: testMode };

  // ---------------------------------------------------------------------------------
  // The module.
  var Module = window.Module = {
    canvas: canvas,
    flipnookContext: canvas.getContext("2d", { alpha: false }),
    flipnookStore: function (name, value) { results[name] = value; },
    flipnookLog: flipnookLog,
    flipnookQuit: function () { quit = true; showStatus("The game has ended."); },
    flipnookAudio: audio,
    flipnookSettings: settings,
    flipnookResources: new Set(),
    print: function (t) { flipnookLog(1, "out", t); },
    printErr: function (t) { flipnookLog(3, "err", t); },
    preRun: [function () {
      Module.addRunDependency("flipnook-page");
      var host = window.flipnookHost && window.flipnookHost.ready ? window.flipnookHost.ready : null;
      resourceBytes.then(function () { timing.resources = performance.now(); });
      var settingsLoaded = loadSettings().then(function () { timing.settings = performance.now(); });
      Promise.all([resourceList, resourceBytes, settingsLoaded, host]).then(function (got) {
        var list = got[0];
        Object.keys(list.files).forEach(function (n) { Module.flipnookResources.add(n); });
        got[1].forEach(function (entry) {
          var path = "/resources/" + entry[0];
          Module.FS.mkdirTree(path.slice(0, path.lastIndexOf("/")));
          Module.FS.writeFile(path, entry[1]);
        });
        Module.flipnookSettingsText = settings.text;
        Module.removeRunDependency("flipnook-page");
      }).catch(function (e) { fail(e && e.message || String(e)); });
    }],
    onRuntimeInitialized: function () {
      timing.runtime = performance.now();
      var size = layout();
      Module._flipnook_web_resize(size[0], size[1]);
      // The service's addresses for the game, as the desktop reads them from config.ini.
      var host = window.flipnookHost;
      var ini = host && typeof host.configIni === "function" ? host.configIni() : "";
      if (ini) {
        Module.FS.mkdirTree(WRITABLE);
        Module.FS.writeFile(WRITABLE + "config.ini", ini);
      }
      // "My pictures" as the last visit kept them (the host keeps them in IndexedDB).
      if (host && typeof host.restorePictures === "function") host.restorePictures(Module.FS, WRITABLE);
      var rc;
      try {
        rc = Module.callMain([]);
      } catch (e) {
        return fail(e && e.message || String(e));
      }
      if (rc !== 0 && rc !== undefined) return fail("the game did not start (see the console)");
      started = true;
      shape = parseFloat(canvas.style.height) / parseFloat(canvas.style.width);
      timing.launched = performance.now();
      showStatus("");
      if (document.hidden) Module._flipnook_web_visibility(1);
      if (testMode) {
        // The first frame, so that the hook's first look finds the main screen drawn.
        run("wait 0.0166667", true).then(function () { resolveReady(); }, rejectReady);
      } else {
        Module._flipnook_web_frame(FRAME_INTERVAL);
        resolveReady();
        requestAnimationFrame(tick);
      }
    },
    onAbort: function (what) { fail("stopped (" + what + ")"); },
  };

  // The host module first (when the page has one), then the game's.
  function load(src, optional) {
    return new Promise(function (resolve, reject) {
      var s = document.createElement("script");
      s.src = src;
      s.onload = function () { resolve(true); };
      s.onerror = function () { optional ? resolve(false) : reject(new Error("cannot load " + src)); };
      document.body.appendChild(s);
    });
  }
  // config.js comes from the service that serves the page (its addresses); without one
  // the game keeps its built-in settings.
  load("config.js", true)
    .then(function () { return load("host.js", true); })
    .then(function () { return load("flipnook.js", false); })
    .catch(function (e) { fail(e.message); });
})();

"use strict";
(function () {
  const W = 640, STEP = 1 / 60;
  const canvas = document.getElementById("canvas");
  const ctx = canvas.getContext("2d");
  const testing = new URLSearchParams(location.search).has("test");
  let H = 1136, time = 0, frames = 0, touches = 0, stored = 0, down = null, stopped = false;
  const button = { x: 220, y: 500, w: 200, h: 100 };
  const log = [];
  const files = {};

  function fit() {
    canvas.width = Math.round(innerWidth * devicePixelRatio);
    canvas.height = Math.round(innerHeight * devicePixelRatio);
    H = Math.max(W * 4 / 3, Math.min(W * 21 / 9, W * canvas.height / canvas.width));
  }
  function scale() { return Math.min(canvas.width / W, canvas.height / H); }
  function draw() {
    const s = scale(), ox = (canvas.width - W * s) / 2, oy = (canvas.height - H * s) / 2;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = "#000"; ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(s, 0, 0, s, ox, oy);
    ctx.fillStyle = "#3a7bd5"; ctx.fillRect(0, 0, W, H);
    ctx.fillStyle = touches % 2 ? "#ff0000" : "#00ff00";
    ctx.fillRect(button.x, H - button.y - button.h, button.w, button.h);
    ctx.fillStyle = "#ffffff"; ctx.fillRect((time * 60) % W, 20, 20, 20);
  }
  function node(type, tag, bounds, extra) {
    return Object.assign({ type, tag, visible: true, visibleInTree: true, opacity: 255, bounds, children: [] }, extra || {});
  }
  function dump() {
    const scene = node("Scene", -1, [0, 0, W, H]);
    scene.children.push(node("Sprite", 7, [button.x, button.y, button.w, button.h], { frame: "button.png" }));
    scene.children.push(node("Label", 8, [0, 0, 100, 30], { text: String(touches) }));
    scene.children.push(node("Label", 9, [0, 40, 100, 30], { text: String(stored) }));
    scene.children.push(node("Label", 10, [0, 80, 100, 30], { text: time.toFixed(4) }));
    return JSON.stringify(scene);
  }
  function inside(x, y) { return x >= button.x && x <= button.x + button.w && y >= button.y && y <= button.y + button.h; }
  function began(x, y) { down = inside(x, y); }
  function ended(x, y) {
    if (down && inside(x, y)) { touches++; stored++; save(); }
    down = null;
  }
  function frame() { time += STEP; frames++; draw(); }

  // IndexedDB: the count survives a reload once the write's transaction completed.
  let db = null;
  const opened = new Promise((resolve) => {
    const req = indexedDB.open("fixture", 1);
    req.onupgradeneeded = () => req.result.createObjectStore("kv");
    req.onsuccess = () => { db = req.result; resolve(); };
    req.onerror = () => resolve();
  });
  let pending = Promise.resolve();
  function save() {
    if (!db) return;
    pending = new Promise((resolve) => {
      const tx = db.transaction("kv", "readwrite", { durability: "strict" });
      tx.objectStore("kv").put(stored, "count");
      tx.oncomplete = resolve; tx.onerror = resolve;
    });
  }
  function load() {
    return new Promise((resolve) => {
      if (!db) return resolve();
      const req = db.transaction("kv").objectStore("kv").get("count");
      req.onsuccess = () => { stored = req.result || 0; resolve(); };
      req.onerror = () => resolve();
    });
  }

  function framesFor(seconds) { return Math.max(0, Math.round(seconds / STEP)); }
  async function runLine(line) {
    const w = line.trim().split(/\s+/);
    if (!w[0] || w[0].startsWith("#")) return;
    const n = w.slice(1).map(Number);
    switch (w[0]) {
      case "touch": began(n[0], n[1]); frame(); ended(n[0], n[1]); return;
      case "drag": {
        began(n[0], n[1]);
        const steps = Math.max(1, n[4] | 0);
        for (let i = 1; i <= steps; i++) frame();
        ended(n[2], n[3]); frame(); return;
      }
      case "wait": for (let i = framesFor(n[0]); i > 0; i--) frame(); return;
      case "shot": case "softshot": files[w[1]] = canvas.toDataURL("image/png"); return;
      case "dump": files[w[1]] = dump(); return;
      case "stats": log.push("presented " + frames + " frames of " + frames); return;
      case "background": case "foreground": return;
      case "quit": stopped = true; return;
      default: throw new Error("unknown command: " + line);
    }
  }
  const timing = { navigationStart: 0, firstFrame: null };
  const test = {
    files, log, timing,
    get frames() { return frames; },
    get settingsText() { return JSON.stringify({ count: stored }); },
    async run(text) { await ready; for (const line of text.split("\n")) await runLine(line); await pending; },
    touch: (x, y) => test.run("touch " + x + " " + y),
    drag: (a, b, c, d, f) => test.run(["drag", a, b, c, d, f].join(" ")),
    wait: (s) => test.run("wait " + s),
    step: async (k) => { await ready; for (let i = 0; i < k; i++) frame(); },
    shot: async () => { await ready; return canvas.toDataURL("image/png"); },
    dump: () => dump(),
  };
  fit();
  const ready = opened.then(load).then(() => { draw(); timing.firstFrame = performance.now(); log.push("first frame"); });
  window.flipnook = { ready, test, testMode: testing };
  addEventListener("resize", () => { fit(); draw(); });
  if (!testing) {
    const loop = () => { if (!stopped) { frame(); requestAnimationFrame(loop); } };
    ready.then(() => requestAnimationFrame(loop));
  }
})();

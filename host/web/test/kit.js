// What the host's tests share: the generated host.js (texts from the real properties),
// a recording log, and flipnook-service started on loopback as a child process.
'use strict';
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const SECRET = 'Svc-secret_0123456789ABCD';

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// host.js as build.py writes it, loaded once per test file.
let loaded = null;
function generatedHost() {
  if (loaded) return loaded;
  const out = tempDir('flipnook-host-');
  execFileSync('python3', [path.join(ROOT, 'host', 'web', 'build.py'), '--out', out, '--version', '9.8.7',
    '--build', 'abc1234', '--icons', process.env.FLIPNOOK_ICONS_DIR || path.join(ROOT, 'out', 'resources', 'iphonehd', 'icons')]);
  loaded = { dir: out, api: require(path.join(out, 'host.js')) };
  return loaded;
}

function recordingLog() {
  const lines = [];
  const line = (level) => (tag, text) => lines.push(level + ' [' + tag + '] ' + text);
  return { lines, info: line('info'), warn: line('warn'), error: line('error') };
}

function memoryStorage(initial = {}) {
  const m = new Map(Object.entries(initial));
  return { map: m, getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)) };
}

function serviceBinary() {
  return process.env.FLIPNOOK_SERVICE_BINARY || path.join(ROOT, 'build', 'flipnook-service');
}

// The real service on a free loopback port, with its own data folder.
async function startService(flags = []) {
  const dir = tempDir('flipnook-svc-');
  const portFile = path.join(dir, 'port');
  const child = spawn(serviceBinary(), ['--port', '0', '--port-file', portFile, '--data-dir', dir, '--threads', '8', ...flags], {
    env: { ...process.env, FLIPNOOK_SERVICE_SECRET: SECRET },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  const deadline = Date.now() + 10000;
  while (!fs.existsSync(portFile)) {
    if (Date.now() > deadline || child.exitCode !== null) throw new Error('the service did not start: ' + log);
    await new Promise((r) => setTimeout(r, 20));
  }
  const port = Number(fs.readFileSync(portFile, 'utf8').trim());
  return {
    port,
    dir,
    base: 'http://127.0.0.1:' + port + '/',
    admin: (...args) => execFileSync(serviceBinary(), [...args, '--data-dir', dir], { encoding: 'utf8' }),
    stop: () => new Promise((r) => {
      if (child.exitCode !== null) return r();
      child.once('exit', r);
      child.kill('SIGTERM');
    }),
    log: () => log,
  };
}

// Delivers the host's callbacks, as the engine's frames do, until `done()` holds.
async function framesUntil(host, natives, done, ms = 20000) {
  const deadline = Date.now() + ms;
  for (;;) {
    host.deliverPendingCallbacks(natives);
    if (done()) return true;
    if (Date.now() > deadline) return false;
    await new Promise((r) => setTimeout(r, 5));
  }
}

module.exports = { ROOT, SECRET, tempDir, generatedHost, recordingLog, memoryStorage, startService, framesUntil };

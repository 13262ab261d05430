// What the page's tests share: where the builds are, the native programs, the compiled core, and
// the containers to compare on (the sample and the fixture writer's crafted disks).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const REPO = path.resolve(__dirname, '..', '..');
const NATIVE = process.env.NATIVE_BUILD || path.join(REPO, 'build');
const WEB = process.env.WEB_BUILD || path.join(REPO, 'build-web', 'web');

// A native program's run: {status, stdout (Buffer), stderr (string)}.
function run(program, args, options = {}) {
  const result = spawnSync(path.join(NATIVE, program), args, {
    cwd: options.cwd, input: options.input, env: { ...process.env, LC_ALL: 'C' }, maxBuffer: 1 << 28,
  });
  if (result.error) throw result.error;
  return { status: result.status, stdout: result.stdout, stderr: result.stderr.toString('utf8') };
}

function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'n88web-'));
}

let fixtureFolder = null;
// The containers: sample.d88, crafted.d88 (names, damage, protection), cpm.d88 (no N88 disk),
// shared.d88 (two files on one cluster). manyFiles() is the largest a page meets: 64 disks of
// 158 files each.
function fixtures() {
  if (!fixtureFolder) {
    fixtureFolder = scratch();
    const made = spawnSync(path.join(NATIVE, 'tests', 'make_web_fixtures'), [fixtureFolder]);
    if (made.status !== 0) throw new Error('make_web_fixtures failed');
  }
  return ['sample.d88', 'crafted.d88', 'cpm.d88', 'shared.d88'].map((name) => path.join(fixtureFolder, name));
}

function manyFiles() {
  fixtures();
  return path.join(fixtureFolder, 'many.d88');
}

let corePromise = null;
function loadCore() {
  if (!corePromise) {
    const N88Core = require(path.join(WEB, 'n88core.js'));
    // Node's fetch takes no file path: the WebAssembly's bytes are handed in.
    corePromise = N88Core({ wasmBinary: fs.readFileSync(path.join(WEB, 'n88core.wasm')), print() {}, printErr() {} });
  }
  return corePromise;
}

const bytesOf = (file) => new Uint8Array(fs.readFileSync(file));

// Every file below `folder`, by path relative to it (names decoded from Shift_JIS, as Windows
// shows them), with its bytes; in path order.
function filesBelow(folder) {
  const decoder = new TextDecoder('shift_jis', { fatal: true });
  const found = [];
  const walk = (dir, prefix) => {
    for (const entry of fs.readdirSync(dir, { encoding: 'buffer', withFileTypes: true })) {
      const name = decoder.decode(entry.name);
      const full = Buffer.concat([Buffer.from(dir + '/'), entry.name]);
      if (entry.isDirectory()) walk(full, prefix + name + '/');
      else found.push([prefix + name, new Uint8Array(fs.readFileSync(full))]);
    }
  };
  walk(folder, '');
  return found.sort((a, b) => (a[0] < b[0] ? -1 : 1));
}

// What diskpeel writes of `container`, in a fresh folder.
function peeled(container) {
  const folder = scratch();
  run('diskpeel', [container], { cwd: folder });
  return filesBelow(folder);
}

module.exports = { REPO, NATIVE, WEB, run, scratch, fixtures, manyFiles, loadCore, bytesOf, filesBelow, peeled };

// The compiled core under Node gives exactly what the native programs give, on the sample and on
// crafted disks: ls and check in text and JSON, get, the listing, tokenizing, new, put and the
// other changes, and diskpeel's files.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { run, scratch, fixtures, loadCore, bytesOf, peeled } = require('./common');

test('ls and check, as text and as JSON', async () => {
  const core = await loadCore();
  for (const container of fixtures()) {
    const bytes = bytesOf(container);
    assert.strictEqual(core.refusal(bytes), '');
    const cases = [
      [['ls', '--utf8'], core.listing(bytes, false)],
      [['ls', '--json'], core.listing(bytes, true)],
      [['check', '--utf8'], core.check(bytes, false).report],
      [['check', '--json'], core.check(bytes, true).report],
    ];
    for (const [args, mine] of cases) {
      const native = run('n88disk', [...args, container]);
      assert.strictEqual(mine, native.stdout.toString('utf8'), args.join(' ') + ' ' + container);
      if (args[0] === 'check') assert.strictEqual(core.check(bytes, false).anyError, native.status === 1);
    }
  }
});

test('every file, as stored and trimmed, and every program listed', async () => {
  const core = await loadCore();
  for (const container of fixtures()) {
    const bytes = bytesOf(container);
    for (const image of JSON.parse(core.listing(bytes, true)).images) {
      image.files.forEach((file, k) => {
        for (const trim of [false, true]) {
          const args = ['get', '--image', String(image.index), ...(trim ? ['--trim'] : []), container, file.name, '-o', '-'];
          const native = run('n88disk', args);
          assert.deepStrictEqual(Buffer.from(core.fileBytes(bytes, image.index, k, trim)), native.stdout, args.join(' '));
        }
        if (file.type !== 'basic') return;
        const trimmed = core.fileBytes(bytes, image.index, k, true);
        const listing = core.programListing(trimmed, false);
        assert.strictEqual(listing.text, run('n88list', ['--utf8', '-'], { input: trimmed }).stdout.toString('utf8'), file.name);
        assert.deepStrictEqual(Buffer.from(core.programListing(trimmed, true).text),
          run('n88list', ['--save', '-'], { input: trimmed }).stdout, file.name + ' as SAVE ,A');
      });
    }
  }
});

test('tokenizing, by the one rule for text', async () => {
  const core = await loadCore();
  for (const text of ['10 PRINT "ﾊﾛｰ"\n20 GOTO 10\n', '10 A=&H7F:B#=1.5#\r\n20 END\r\n\x1a']) {
    const input = Buffer.from(text, 'utf8');
    assert.deepStrictEqual(Buffer.from(core.tokenize(input, false).bytes), run('n88tok', ['-'], { input }).stdout);
    assert.deepStrictEqual(Buffer.from(core.tokenize(input, true).bytes), run('n88tok', ['--raw', '-'], { input }).stdout);
  }
  const bad = Buffer.from('10 PRINT\nPRINT\n');
  assert.strictEqual('n88tok: standard input: ' + core.tokenize(bad, false).error + '\n', run('n88tok', ['-'], { input: bad }).stderr);
});

test('new disks and changes give the same container, and the same refusals', async () => {
  const core = await loadCore();
  const folder = scratch();
  const at = (name) => path.join(folder, name);
  // new, with a name typed in UTF-8; a blank disk appended.
  run('n88disk', ['new', '--name', 'ﾃﾞｨｽｸ', at('new.d88')]);
  let mine = core.newContainer('ﾃﾞｨｽｸ').bytes;
  assert.deepStrictEqual(Buffer.from(mine), fs.readFileSync(at('new.d88')));
  run('n88disk', ['new', '--append', '--name', 'TWO', at('new.d88')]);
  mine = core.appendDisk(mine, 'TWO').bytes;
  assert.deepStrictEqual(Buffer.from(mine), fs.readFileSync(at('new.d88')));

  // Puts of every kind, a rename, flags and a removal on that new disk.
  fs.writeFileSync(at('prog.txt'), '10 PRINT "ﾊﾛｰ"\n20 GOTO 10\n');
  fs.writeFileSync(at('text.txt'), 'line one\nline two\n');
  fs.writeFileSync(at('code.bin'), Buffer.from([0x3e, 0x01, 0xc9]));
  const text = (name) => new Uint8Array(fs.readFileSync(at(name)));
  let bytes = mine;
  const steps = [
    [['put', '--image', '0', '--tokenize', '--name', 'NEW.BAS', 'new.d88', 'prog.txt'],
      (b) => core.put(b, 0, 'NEW.BAS', text('prog.txt'), 'program', 0, '', false, false, false)],
    [['put', '--image', '0', '--text', 'new.d88', 'text.txt'],
      (b) => core.put(b, 0, 'text.txt', text('text.txt'), 'text', 0, '', false, false, false)],
    [['put', '--image', '0', '--load', '0xC000', 'new.d88', 'code.bin'],
      (b) => core.put(b, 0, 'code.bin', text('code.bin'), 'code', 0xC000, '', false, false, false)],
    [['put', '--image', '0', '--replace', '--name', 'NEW.BAS', 'new.d88', 'text.txt'],
      (b) => core.put(b, 0, 'NEW.BAS', text('text.txt'), 'bytes', 0, '', false, true, false)],
    [['rename', '--image', '0', 'new.d88', 'text.txt', 'READ.ME'], (b) => core.rename(b, 0, 1, 'READ.ME', false)],
    [['attr', '--image', '0', 'new.d88', 'code.bin', '+P', '+R'], (b) => core.setFlags(b, 0, 2, 0x50, 0, false)],
    [['rm', '--image', '0', 'new.d88', 'NEW.BAS'], (b) => core.remove(b, 0, 0, false)],
  ];
  for (const [args, change] of steps) {
    const native = run('n88disk', args, { cwd: folder });
    assert.strictEqual(native.status, 0, args.join(' ') + ': ' + native.stderr);
    const result = change(bytes);
    assert.strictEqual(result.error, undefined, args.join(' ') + ': ' + result.error);
    bytes = result.bytes;
    assert.deepStrictEqual(Buffer.from(bytes), fs.readFileSync(at('new.d88')), args.join(' '));
  }
  // Refusals: the program's message, after its "n88disk: CONTAINER: " where it names the
  // container.
  fs.copyFileSync(fixtures()[1], at('crafted.d88'));
  const crafted = bytesOf(at('crafted.d88'));
  const refusals = [
    [['put', '--image', '0', '--name', 'READ.ME', 'new.d88', 'text.txt'],
      core.put(bytes, 0, 'READ.ME', text('text.txt'), 'bytes', 0, '', false, false, false)],
    [['put', '--image', '0', '--name', ' A', 'new.d88', 'text.txt'],
      core.put(bytes, 0, ' A', text('text.txt'), 'bytes', 0, '', false, false, false)],
    [['put', '--image', '2', 'crafted.d88', 'text.txt'],
      core.put(crafted, 2, 'text.txt', text('text.txt'), 'bytes', 0, '', false, false, false), 'crafted.d88'],
    [['put', '--image', '1', 'crafted.d88', 'text.txt'],
      core.put(crafted, 1, 'text.txt', text('text.txt'), 'bytes', 0, '', false, false, false), 'crafted.d88'],
  ];
  for (const [args, result, container] of refusals) {
    const native = run('n88disk', args, { cwd: folder });
    assert.strictEqual(native.status, 1, args.join(' '));
    const prefix = 'n88disk: ' + (container ? container + ': ' : '');
    assert.strictEqual(prefix + result.error + '\n', native.stderr, args.join(' '));
  }
  assert.deepStrictEqual(Buffer.from(bytes), fs.readFileSync(at('new.d88')));
});

test("the files diskpeel writes, named as on Windows", async () => {
  const core = await loadCore();
  const [sample, crafted, cpm] = fixtures();
  // A CP/M disk's name of 0xE5 bytes ends in a lead byte without its second: Windows takes no
  // such name, and diskpeel stops there.
  assert.match(core.peel(bytesOf(cpm)).error, /^000\/.*: the name cannot name a file$/);
  for (const container of [sample, crafted]) {
    const mine = core.peel(bytesOf(container));
    assert.strictEqual(mine.error, undefined);
    const files = mine.files.map((f) => [f.path, f.bytes]).sort((a, b) => (a[0] < b[0] ? -1 : 1));
    assert.deepStrictEqual(files.map((f) => f[0]), peeled(container).map((f) => f[0]), container);
    assert.deepStrictEqual(files, peeled(container), container);
  }
});

test('input that is no container', async () => {
  const core = await loadCore();
  for (const bytes of [new Uint8Array(0), new TextEncoder().encode('10 PRINT "HI"\n'), new Uint8Array(5000).fill(0xff)]) {
    assert.strictEqual(core.refusal(bytes), 'not a D88 container');
  }
});

test('what only the page\'s core decides: Windows names in the ZIP, the check after a change, addresses', async () => {
  const core = await loadCore();
  const folder = scratch();
  const at = (name) => path.join(folder, name);
  // The ZIP is for Windows too: a file named as a device gets an underscore, as diskpeel's
  // Windows build names it.
  let bytes = core.newContainer('DEVICES').bytes;
  for (const name of ['CON.TXT', 'com2', 'PRN']) {
    const result = core.put(bytes, 0, name, new TextEncoder().encode('x'), 'bytes', 0, '', false, false, false);
    assert.strictEqual(result.error, undefined, name);
    bytes = result.bytes;
  }
  assert.deepStrictEqual(core.peel(bytes).files.map((f) => f.path).sort(), ['000/CON_.TXT', '000/PRN_', '000/com2_']);
  // A removal that would leave another file's chain on a free cluster is refused, forced too,
  // with n88disk's words; so is a machine-code file that does not fit below 0x10000.
  const shared = fixtures()[3];
  fs.copyFileSync(shared, at('shared.d88'));
  fs.writeFileSync(at('code.bin'), Buffer.from([0x3e, 0x01, 0xc9]));
  const cases = [
    [['rm', '--force', 'shared.d88', 'A'], core.remove(bytesOf(shared), 0, 0, true), 'shared.d88'],
    [['put', '--force', '--load', '0xFFFF', 'shared.d88', 'code.bin'],
      core.put(bytesOf(shared), 0, 'code.bin', bytesOf(at('code.bin')), 'code', 0xFFFF, '', false, false, true)],
  ];
  for (const [args, result, container] of cases) {
    const native = run('n88disk', args, { cwd: folder });
    assert.strictEqual(native.status, 1, args.join(' '));
    const said = native.stderr.split('\n').filter((line) => !line.includes('overriding'));
    assert.strictEqual('n88disk: ' + (container ? container + ': ' : '') + result.error, said[0], args.join(' '));
  }
});

test('a disk as HFE, raw and alone, and HFE and raw files opened, as n88disk convert and split make them', async () => {
  const core = await loadCore();
  const folder = scratch();
  const at = (name) => path.join(folder, name);
  const [sample, crafted] = fixtures();
  fs.copyFileSync(sample, at('sample.d88'));
  fs.copyFileSync(crafted, at('crafted.d88'));
  assert.strictEqual(run('n88disk', ['split', 'sample.d88'], { cwd: folder }).status, 0);
  for (const [container, image] of [['sample.d88', 0], ['sample.d88', 1], ['crafted.d88', 1]]) {
    const bytes = bytesOf(at(container));
    for (const doubleStep of [false, true]) {
      const args = ['convert', '--force', '--image', String(image), ...(doubleStep ? ['--double-step'] : []), container, 'out.hfe'];
      assert.strictEqual(run('n88disk', args, { cwd: folder }).status, 0, args.join(' '));
      const mine = core.shape(bytes, image, 'hfe', doubleStep);
      assert.deepStrictEqual(Buffer.from(mine.bytes), fs.readFileSync(at('out.hfe')), args.join(' '));
    }
    const native = run('n88disk', ['convert', '--force', '--image', String(image), container, 'out.2d'], { cwd: folder });
    const raw = core.shape(bytes, image, 'raw', false);
    if (native.status === 0) {
      assert.deepStrictEqual(Buffer.from(raw.bytes), fs.readFileSync(at('out.2d')));
      assert.deepStrictEqual(raw.warnings.map((w) => 'n88disk: out.2d: ' + w + '\n').join(''), native.stderr);
    } else {
      assert.strictEqual('n88disk: ' + container + ': ' + raw.error + '\n', native.stderr);
    }
  }
  assert.deepStrictEqual(Buffer.from(core.shape(bytesOf(at('sample.d88')), 1, 'd88', false).bytes),
    fs.readFileSync(at('sample-001.d88')));
  // Opened: an HFE and a raw file give the container n88disk convert gives, named after the file.
  run('n88disk', ['convert', '--force', '--image', '0', 'sample.d88', 'disk.hfe'], { cwd: folder });
  run('n88disk', ['convert', '--force', '--image', '0', 'sample.d88', 'disk.2d'], { cwd: folder });
  for (const name of ['disk.hfe', 'disk.2d']) {
    assert.strictEqual(run('n88disk', ['convert', '--force', name, 'back.d88'], { cwd: folder }).status, 0);
    assert.deepStrictEqual(Buffer.from(core.openShape(bytesOf(at(name)), name).bytes), fs.readFileSync(at('back.d88')), name);
  }
  assert.strictEqual(core.openShape(new Uint8Array(3000), 'x.hfe').error, 'not an HFE file');
  assert.strictEqual(core.openShape(new Uint8Array(3000), 'x.d88').error, 'not a D88 container');
});

test('every ZIP is of its own container: nothing of one peeled before', async () => {
  const core = await loadCore();
  const folder = scratch();
  // A container of one image that stores no track: diskpeel writes nothing for it, and neither
  // does the page after peeling the sample.
  const empty = new Uint8Array(688);
  empty.set(new TextEncoder().encode('EMPTY'));
  empty[0x1C] = 688 & 0xFF;
  empty[0x1D] = 688 >> 8;
  fs.writeFileSync(path.join(folder, 'empty.d88'), empty);
  assert.ok(core.peel(bytesOf(fixtures()[0])).files.length > 0);
  const mine = core.peel(empty);
  assert.deepStrictEqual(mine.files.map((f) => [f.path, f.bytes]), peeled(path.join(folder, 'empty.d88')));
});

// The page in real browsers (Debian's Chromium and Firefox ESR, see browsers.js) along the user's
// paths: open the sample, see the table and the map, read a program, download the ZIP, add a
// program and download the disk, see a refusal, switch the language. Each result is compared with
// what the native programs give. The page asks for nothing but its own file.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const fflate = require('fflate');
const { REPO, NATIVE, WEB, run, scratch, fixtures, manyFiles, peeled } = require('./common');
const { browsers, openPage } = require('./browsers');

const PAGE = 'file://' + path.join(WEB, 'n88disk.html');

for (const kind of browsers()) describe('the page in ' + kind, () => {
  let browser, page;
  const requests = [];
  const errors = [];
  // Every question the page asks, and the answers to give (yes when none is queued), as a user
  // who means what they do.
  const asked = [];
  const answers = [];

  before(async () => {
    ({ browser, page } = await openPage(kind));
    page.on('request', (request) => requests.push(request.url()));
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('dialog', (dialog) => {
      asked.push(dialog.message());
      const answer = answers.length ? answers.shift() : true;
      if (typeof answer === 'string') return dialog.accept(answer);  // what is typed into a prompt
      return answer ? dialog.accept() : dialog.dismiss();
    });
    const started = Date.now();
    await page.goto(PAGE);
    await page.waitForSelector('body[data-ready="true"]');
    const ready = Date.now() - started;
    await page.setInputFiles('#open-input', fixtures()[0]);
    await page.waitForSelector('body[data-opened-ms]');
    await page.click('button[aria-label="View GUESS.BAS"]');
    await page.waitForSelector('#viewer:not([hidden])');
    console.log('# ' + kind + ' timing: page ready ' + ready + ' ms after loading; sample opened and drawn in ' +
      (await page.getAttribute('body', 'data-opened-ms')) + ' ms; GUESS.BAS listed ' + (Date.now() - started) + ' ms after loading');
  });

  after(async () => {
    if (browser) await browser.close();
  });

  it('shows every file in a table and every cluster on the map', async () => {
    // One disk drawn at a time, chosen among the container's.
    const names = () => page.$$eval('.disk tbody tr th', (cells) => cells.map((c) => c.textContent));
    assert.deepStrictEqual(await page.$$eval('.disk-choice', (b) => b.map((x) => x.textContent)),
      ['Disk 0: BASICDISK', 'Disk 1: GAMEDISK']);
    assert.deepStrictEqual(await names(), ['HELLO.BAS', 'README.DOC', 'TITLE.BIN', 'GUESS.BAS']);
    const cells = await page.$$eval('.disk', (disks) => disks.map((d) => d.querySelectorAll('.map .cell').length));
    assert.deepStrictEqual(cells, [160]);
    await page.click('.disk-choice:text-is("Disk 1: GAMEDISK")');
    await page.waitForFunction(() => document.querySelector('.disk h2').textContent === 'Disk 1: GAMEDISK');
    assert.deepStrictEqual(await names(), ['GAME.BAS', 'SCORES.DAT']);
    assert.strictEqual(await page.evaluate(() => document.activeElement.textContent), 'Disk 1: GAMEDISK');
    await page.click('.disk-choice:text-is("Disk 0: BASICDISK")');
    await page.waitForFunction(() => document.querySelector('.disk h2').textContent === 'Disk 0: BASICDISK');
    // Pointing at a cluster names its file; the chosen file's clusters are marked.
    await page.hover('.disk .cell[data-cluster="2"]');
    assert.strictEqual(await page.textContent('.disk .map-info'), 'Cluster 2: TITLE.BIN');
    const marked = await page.$$eval('.disk:first-of-type .cell.chosen', (c) => c.map((x) => x.dataset.cluster));
    assert.deepStrictEqual(marked, ['4']);
    // The map's text alternative names the same.
    assert.match(await page.textContent('.disk .map-figure .visually-hidden'), /GUESS\.BAS: clusters 4\./);
  });

  it('shows a file when its name is chosen, above the disks', async () => {
    await page.click('.disk tbody tr th button:text-is("README.DOC")');
    await page.waitForFunction(() => /README\.DOC/.test(document.getElementById('viewer-heading').textContent));
    const above = await page.evaluate(() => document.getElementById('viewer').compareDocumentPosition(document.getElementById('disks')) & Node.DOCUMENT_POSITION_FOLLOWING);
    assert.ok(above);
    await page.focus('.disk tbody tr th button:text-is("GUESS.BAS")');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /GUESS\.BAS/.test(document.getElementById('viewer-heading').textContent));
    // The keyboard is at the view at once.
    assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'viewer-content');
  });

  it('keeps the keyboard where it was, and reaches the map', async () => {
    // Set P and back: the focus stays on that control of that row.
    await page.focus('button[aria-label="Set P HELLO.BAS"]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('button[aria-label="Clear P HELLO.BAS"]');
    assert.strictEqual(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Clear P HELLO.BAS');
    await page.keyboard.press('Enter');
    await page.waitForSelector('button[aria-label="Set P HELLO.BAS"]');
    assert.strictEqual(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Set P HELLO.BAS');
    // The map is one stop; the arrows move, Enter shows the cluster's file.
    const stops = await page.$$eval('.disk .map .cell', (cells) => cells.filter((c) => c.tabIndex === 0).length);
    assert.strictEqual(stops, 1);
    await page.focus('.disk .map .cell[tabindex="0"]');
    await page.keyboard.press('ArrowRight');
    assert.strictEqual(await page.evaluate(() => document.activeElement.dataset.cluster), '8');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowUp');  // the top of cylinder 0: it stays
    await page.keyboard.press('ArrowDown');
    assert.strictEqual(await page.evaluate(() => document.activeElement.dataset.cluster), '1');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /README\.DOC/.test(document.getElementById('viewer-heading').textContent));
    // Files are told apart by a mark beside their colour, in the map and in the legend.
    assert.strictEqual(await page.textContent('.disk .map .cell[data-cluster="1"]'), '2');
    // Back to GUESS.BAS for the tests that follow.
    await page.click('.disk tbody tr th button:text-is("GUESS.BAS")');
    await page.waitForFunction(() => /GUESS\.BAS/.test(document.getElementById('viewer-heading').textContent));
  });

  it('lists a program as n88list does', async () => {
    const native = run('n88disk', ['get', '--image', '0', '--trim', fixtures()[0], 'GUESS.BAS', '-o', '-']).stdout;
    const listed = run('n88list', ['--utf8', '-'], { input: native }).stdout.toString('utf8');
    assert.strictEqual(await page.textContent('#viewer-content'), listed);
  });

  it('downloads every file as one ZIP laid out as diskpeel writes it', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-all')]);
    assert.strictEqual(download.suggestedFilename(), 'sample.zip');
    const zipped = fflate.unzipSync(new Uint8Array(fs.readFileSync(await download.path())));
    const files = Object.entries(zipped).map(([name, bytes]) => [name, new Uint8Array(bytes)]).sort((a, b) => (a[0] < b[0] ? -1 : 1));
    assert.deepStrictEqual(files, peeled(fixtures()[0]));
  });

  it('adds a tokenized program exactly as n88disk put does, and refuses what it refuses', async () => {
    const folder = scratch();
    const program = path.join(folder, 'prog.txt');
    fs.writeFileSync(program, '10 PRINT "ﾊﾛｰ"\n20 GOTO 10\n');
    // The sample stores only its tracks in use: the program fits the one free cluster of the
    // first disk's.
    await page.selectOption('#put-image', '0');
    await page.selectOption('#put-how', 'program');
    await page.fill('#put-name', 'NEW.BAS');
    await page.setInputFiles('#put-files', program);
    await page.click('#put');
    // The status line already says the sample was opened: wait for what the put says.
    await page.waitForFunction(() => /Done: added/.test(document.getElementById('status').textContent) ||
      document.getElementById('error').textContent !== '');
    assert.strictEqual(await page.textContent('#error'), '');
    assert.match(await page.textContent('#status'), /Done: added NEW\.BAS/);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-disk')]);
    assert.strictEqual(download.suggestedFilename(), 'sample.d88');
    fs.copyFileSync(fixtures()[0], path.join(folder, 'disk.d88'));
    const native = run('n88disk', ['put', '--image', '0', '--tokenize', '--name', 'NEW.BAS', 'disk.d88', 'prog.txt'], { cwd: folder });
    assert.strictEqual(native.status, 0, native.stderr);
    assert.deepStrictEqual(fs.readFileSync(await download.path()), fs.readFileSync(path.join(folder, 'disk.d88')));
    // The form is ready for the next file: its name is cleared. The same again is refused with
    // n88disk's message; undo takes the program off again.
    assert.strictEqual(await page.inputValue('#put-name'), '');
    await page.fill('#put-name', 'NEW.BAS');
    await page.setInputFiles('#put-files', program);
    await page.click('#put');
    await page.waitForFunction(() => document.getElementById('error').textContent !== '');
    // In the page's words: the box to tick, not the option to give.
    assert.strictEqual(await page.textContent('#error'), 'Refused: NEW.BAS: on the disk already: tick “Replace a file of that name” to do it all the same');
    await page.click('#undo');
    await page.waitForFunction(() => ![...document.querySelectorAll('.disk tbody tr th')].some((c) => c.textContent === 'NEW.BAS'));
  });

  it('says what is wrong with a file that is no container', async () => {
    const folder = scratch();
    fs.writeFileSync(path.join(folder, 'game.txt'), '10 PRINT "HI"\n');
    await page.setInputFiles('#open-input', path.join(folder, 'game.txt'));
    await page.waitForFunction(() => document.getElementById('error').textContent.includes('game.txt'));
    assert.strictEqual(await page.textContent('#error'), 'game.txt: not a D88 container');
    assert.deepStrictEqual(await page.$$eval('.disk-choice', (d) => d.length), 2);  // the open container stays
  });

  it('speaks Japanese when asked, every control labelled in words', async () => {
    await page.selectOption('#language', 'ja');
    assert.strictEqual(await page.textContent('h1'), 'N88-BASIC ディスクツール');
    assert.strictEqual(await page.getAttribute('html', 'lang'), 'ja');
    assert.strictEqual(await page.textContent('#download-all'), 'すべてを ZIP でダウンロード');
    const unlabelled = await page.$$eval('button, select, input', (controls) => controls.filter((c) => {
      const text = (c.textContent || '').trim() || c.getAttribute('aria-label') || (c.labels && c.labels.length && c.labels[0].textContent.trim());
      return !text;
    }).map((c) => c.id || c.outerHTML.slice(0, 60)));
    assert.deepStrictEqual(unlabelled, []);
    await page.selectOption('#language', 'en');
  });

  it('shows a clean disk without problems, and machine code at 0xFFFF refused in the core\'s words', async () => {
    const folder = scratch();
    const container = path.join(folder, 'clean.d88');
    assert.strictEqual(run('n88disk', ['new', container]).status, 0);
    fs.writeFileSync(path.join(folder, 'code.bin'), Buffer.from([0x3e, 0x01, 0xc9]));
    await page.setInputFiles('#open-input', container);
    await page.waitForFunction(() => /clean\.d88/.test(document.getElementById('status').textContent));
    assert.strictEqual(await page.$$eval('.disk', (d) => d.length), 1);
    assert.strictEqual(await page.$$eval('.problems li', (items) => items.length), 0);
    await page.selectOption('#put-how', 'code');
    await page.fill('#put-load', '0xFFFF');
    await page.fill('#put-name', '');
    await page.setInputFiles('#put-files', path.join(folder, 'code.bin'));
    await page.click('#put');
    await page.waitForFunction(() => document.getElementById('error').textContent !== '');
    const native = run('n88disk', ['put', '--load', '0xFFFF', container, path.join(folder, 'code.bin')]);
    assert.strictEqual(await page.textContent('#error'), 'Refused: ' + native.stderr.replace(/^n88disk: .*?code\.bin: /, 'code.bin: ').trim());
    // A disk with no name says so; one file is one file; a blank disk is added without a word of
    // error, and undo takes back both changes to the byte.
    assert.strictEqual(await page.textContent('.disk h2'), 'Disk 0 (no name)');
    await page.selectOption('#put-how', 'bytes');
    await page.fill('#put-name', 'NOTE');
    await page.setInputFiles('#put-files', path.join(folder, 'code.bin'));
    await page.click('#put');
    await page.waitForFunction(() => /Done: added NOTE/.test(document.getElementById('status').textContent));
    assert.match(await page.textContent('.disk'), /1 file, 157 free clusters/);
    await page.click('#add-disk');
    await page.waitForFunction(() => document.querySelectorAll('.disk-choice').length === 2);
    assert.strictEqual(await page.textContent('#error'), '');
    await page.click('#undo');
    await page.waitForFunction(() => document.querySelectorAll('.disk-choice').length === 0);
    await page.click('#undo');
    await page.waitForFunction(() => document.getElementById('undo').disabled);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-disk')]);
    assert.deepStrictEqual(fs.readFileSync(await download.path()), fs.readFileSync(container));
    // The status line follows a change of language.
    await page.selectOption('#language', 'ja');
    assert.strictEqual(await page.textContent('#status'), '直前の変更を元に戻しました。');
    await page.selectOption('#language', 'en');
  });

  it('asks before changes that were not downloaded are thrown away, and adds files dropped on its form', async () => {
    const folder = scratch();
    fs.writeFileSync(path.join(folder, 'note.txt'), 'a note\n');
    // A file dropped on the form that adds files is added, not opened.
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new TextEncoder().encode('dropped\n')], 'DROP.TXT'));
      document.getElementById('put').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => /Done: added DROP\.TXT/.test(document.getElementById('status').textContent));
    // Opening another container asks first: declined, the changed one stays; accepted, it goes.
    asked.length = 0;
    answers.push(false, true);
    await page.setInputFiles('#open-input', fixtures()[0]);
    await page.waitForFunction(() => document.querySelectorAll('.disk tbody tr th').length > 0);
    assert.ok((await page.$$eval('.disk tbody tr th', (c) => c.map((x) => x.textContent))).includes('DROP.TXT'));
    await page.setInputFiles('#open-input', fixtures()[0]);
    await page.waitForFunction(() => /Opened sample\.d88/.test(document.getElementById('status').textContent));
    assert.strictEqual(asked.length, 2);
    assert.match(asked[0], /have not been downloaded/);
  });

  it('gives no ZIP that diskpeel would not write, and says which file stopped it', async () => {
    const cpm = fixtures()[2];
    await page.setInputFiles('#open-input', cpm);
    await page.waitForFunction(() => /Opened cpm\.d88/.test(document.getElementById('status').textContent));
    const before = await page.downloads();
    // A disk that is no N88-BASIC disk shows what check says of it.
    assert.match(await page.textContent('.disk .problems'), /error: not-n88: not an N88-BASIC 2D disk/);
    await page.click('#download-all');
    await page.waitForFunction(() => document.getElementById('error').textContent !== '');
    assert.match(await page.textContent('#error'), /^No ZIP: a file has a name Windows cannot take, where diskpeel stops too: 000\/.*: the name cannot name a file$/);
    const [disk] = await Promise.all([page.waitForEvent('download'), page.click('#download-disk')]);
    assert.strictEqual(disk.suggestedFilename(), 'cpm.d88');
    assert.deepStrictEqual((await page.downloads()).slice(before.length), ['cpm.d88']);
  });

  it('does with every other control what the programs do', async () => {
    const folder = scratch();
    const at = (name) => path.join(folder, name);
    const [sample, crafted] = fixtures();
    fs.copyFileSync(sample, at('disk.d88'));
    fs.copyFileSync(crafted, at('crafted.d88'));
    fs.writeFileSync(at('note.txt'), 'a note\n');
    const native = (args) => {
      const result = run('n88disk', args, { cwd: folder });
      assert.strictEqual(result.status, 0, args.join(' ') + ': ' + result.stderr);
      return result.stdout;
    };
    const downloaded = async (selector) => {
      const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
      return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
    };
    // Waits for the status line to name `what` (an error said meanwhile fails at once).
    const saidDone = async (what) => {
      await page.waitForFunction((w) => document.getElementById('status').textContent.includes(w) ||
        document.getElementById('error').textContent !== '', what);
      assert.strictEqual(await page.textContent('#error'), '');
    };
    await page.setInputFiles('#open-input', at('disk.d88'));
    await page.waitForFunction(() => /Opened disk\.d88/.test(document.getElementById('status').textContent));
    // A file's downloads: as stored, at its true length, without its BSAVE header; a program's
    // listing in UTF-8 and as SAVE ,A stores it.
    await page.click('.disk tbody tr th button:text-is("TITLE.BIN")');
    await page.waitForFunction(() => /TITLE\.BIN/.test(document.getElementById('viewer-heading').textContent));
    const stored = native(['get', '--image', '0', 'disk.d88', 'TITLE.BIN', '-o', '-']);
    const trimmed = native(['get', '--image', '0', '--trim', 'disk.d88', 'TITLE.BIN', '-o', '-']);
    assert.deepStrictEqual((await downloaded('#viewer-actions button:text-is("Download as stored")')).bytes, stored);
    assert.deepStrictEqual((await downloaded('#viewer-actions button:text-is("Download, true length")')).bytes, trimmed);
    assert.deepStrictEqual((await downloaded('#viewer-actions button:text-is("Download without BSAVE header")')).bytes, trimmed.subarray(4));
    await page.click('.disk tbody tr th button:text-is("GUESS.BAS")');
    await page.waitForFunction(() => /GUESS\.BAS/.test(document.getElementById('viewer-heading').textContent));
    const program = native(['get', '--image', '0', '--trim', 'disk.d88', 'GUESS.BAS', '-o', '-']);
    const utf8 = await downloaded('#viewer-actions button:text-is("Download listing (UTF-8)")');
    assert.strictEqual(utf8.name, 'GUESS.BAS.txt');
    assert.deepStrictEqual(utf8.bytes, run('n88list', ['--utf8', '-'], { input: program }).stdout);
    const saveA = await page.$$eval('#viewer-actions button', (b) => b.map((x) => x.textContent)[3]);
    assert.deepStrictEqual((await downloaded('#viewer-actions button:text-is("' + saveA + '")')).bytes,
      run('n88list', ['--save', '-'], { input: program }).stdout);
    // The disk as raw and alone, and as HFE for an 80-track drive.
    assert.deepStrictEqual((await downloaded('button[aria-label="Download disk 0 as raw"]')).bytes,
      (native(['convert', '--image', '0', 'disk.d88', 'disk.2d']), fs.readFileSync(at('disk.2d'))));
    native(['split', 'disk.d88']);
    assert.deepStrictEqual((await downloaded('button[aria-label="Download disk 0 alone"]')).bytes, fs.readFileSync(at('disk-000.d88')));
    await page.click('#double-step');
    native(['convert', '--double-step', '--image', '0', 'disk.d88', 'double.hfe']);
    assert.deepStrictEqual((await downloaded('button[aria-label="Download disk 0 as HFE"]')).bytes, fs.readFileSync(at('double.hfe')));
    await page.click('#double-step');
    // Rename (the name typed into the page's question), Set R, Remove, and a put that replaces:
    // the container downloaded is n88disk's after the same commands.
    answers.push('README.TXT');
    await page.click('button[aria-label="Rename README.DOC"]');
    await saidDone('README.TXT');
    native(['rename', '--image', '0', 'disk.d88', 'README.DOC', 'README.TXT']);
    await page.click('button[aria-label="Set R HELLO.BAS"]');
    await page.waitForSelector('button[aria-label="Clear R HELLO.BAS"]');
    native(['attr', '--image', '0', 'disk.d88', 'HELLO.BAS', '+R']);
    await page.click('button[aria-label="Remove HELLO.BAS"]');
    await page.waitForFunction(() => !document.querySelector('button[aria-label="Remove HELLO.BAS"]'));
    native(['rm', '--image', '0', 'disk.d88', 'HELLO.BAS']);
    await page.selectOption('#put-image', '0');
    await page.selectOption('#put-how', 'bytes');
    await page.fill('#put-name', 'README.TXT');
    await page.click('#put-replace');
    await page.setInputFiles('#put-files', at('note.txt'));
    await page.click('#put');
    await saidDone('Done: added README.TXT');
    await page.click('#put-replace');
    native(['put', '--image', '0', '--replace', '--name', 'README.TXT', 'disk.d88', 'note.txt']);
    await page.selectOption('#put-how', 'text');
    await page.fill('#put-name', 'NOTE.TXT');
    await page.setInputFiles('#put-files', at('note.txt'));
    await page.click('#put');
    await saidDone('Done: added NOTE.TXT');
    native(['put', '--image', '0', '--text', '--name', 'NOTE.TXT', 'disk.d88', 'note.txt']);
    await page.selectOption('#put-how', 'bytes');
    assert.deepStrictEqual((await downloaded('#download-disk')).bytes, fs.readFileSync(at('disk.d88')));
    // A damaged disk takes a file only with "Write to a damaged disk all the same" ticked, and
    // says what it overrode.
    await page.setInputFiles('#open-input', at('crafted.d88'));
    await page.waitForFunction(() => /Opened crafted\.d88/.test(document.getElementById('status').textContent));
    await page.selectOption('#put-image', '1');
    await page.setInputFiles('#put-files', at('note.txt'));
    await page.click('#put');
    await page.waitForFunction(() => document.getElementById('error').textContent !== '');
    await page.click('#force');
    await page.setInputFiles('#put-files', at('note.txt'));
    await page.evaluate(() => { document.getElementById('error').textContent = ''; });  // the refusal read
    await page.click('#put');
    await saidDone('note.txt');
    await page.click('#force');
    native(['put', '--force', '--image', '1', 'crafted.d88', 'note.txt']);
    assert.deepStrictEqual((await downloaded('#download-disk')).bytes, fs.readFileSync(at('crafted.d88')));
    // A new disk of a name typed.
    await page.fill('#new-name', 'WORK');
    await page.click('#new-disk');
    await page.waitForFunction(() => document.querySelector('.disk h2') && document.querySelector('.disk h2').textContent === 'Disk 0: WORK');
    native(['new', '--name', 'WORK', 'work.d88']);
    const made = await downloaded('#download-disk');
    assert.strictEqual(made.name, 'WORK.d88');
    assert.deepStrictEqual(made.bytes, fs.readFileSync(at('work.d88')));
  });

  it('saves the screenshot the README shows', async () => {
    await page.goto(PAGE);
    await page.waitForSelector('body[data-ready="true"]');
    await page.setInputFiles('#open-input', fixtures()[0]);
    await page.waitForSelector('.disk');
    await page.click('button[aria-label="View GUESS.BAS"]');
    // Into the README's picture only when asked (SCREENSHOT=web/screenshot.png): a test run
    // leaves the tracked file as it is.
    const shot = process.env.SCREENSHOT && kind === 'chromium' ? path.resolve(REPO, process.env.SCREENSHOT)
      : path.join(scratch(), 'screenshot.png');
    await page.screenshot({ path: shot, fullPage: true });
    assert.ok(fs.statSync(shot).size > 10000);
  });

  it('downloads a disk as HFE as n88disk convert writes it, and opens an HFE file', async () => {
    // The screenshot's page has the sample open.
    const folder = scratch();
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('button[aria-label="Download disk 0 as HFE"]')]);
    assert.strictEqual(download.suggestedFilename(), 'sample-000.hfe');
    fs.copyFileSync(fixtures()[0], path.join(folder, 'sample.d88'));
    assert.strictEqual(run('n88disk', ['convert', '--image', '0', 'sample.d88', 'gotek.hfe'], { cwd: folder }).status, 0);
    assert.deepStrictEqual(fs.readFileSync(await download.path()), fs.readFileSync(path.join(folder, 'gotek.hfe')));
    await page.setInputFiles('#open-input', path.join(folder, 'gotek.hfe'));
    await page.waitForFunction(() => /Opened gotek\.hfe/.test(document.getElementById('status').textContent));
    const rows = await page.$$eval('.disk tbody tr th', (cells) => cells.map((c) => c.textContent));
    assert.deepStrictEqual(rows, ['HELLO.BAS', 'README.DOC', 'TITLE.BIN', 'GUESS.BAS']);
  });

  it('opens and lists the 64-image benchmark container', async () => {
    const folder = scratch();
    const container = path.join(folder, 'bench.d88');
    const made = require('child_process').spawnSync(path.join(NATIVE, 'bench', 'make_container'), [container]);
    assert.strictEqual(made.status, 0);
    const started = Date.now();
    await page.setInputFiles('#open-input', container);
    await page.waitForFunction(() => document.querySelectorAll('.disk-choice').length === 64 &&
      document.querySelectorAll('.disk').length === 1);
    await page.waitForSelector('body[data-opened-ms]');
    const inPage = await page.getAttribute('body', 'data-opened-ms');
    console.log('# ' + kind + ' timing: 64-image container (' + fs.statSync(container).size + ' bytes) opened and drawn in ' +
      inPage + ' ms from the file chosen to the page painted (' + (Date.now() - started) + ' ms with handing the file to the browser)');
    await page.click('button[aria-label="Set P F00000.DAT"]');
    await page.waitForSelector('body[data-changed-ms]');
    console.log('# ' + kind + ' timing: a change (Set P) on it: ' + (await page.getAttribute('body', 'data-changed-ms')) + ' ms to the page painted');
    // The largest a page meets: 64 disks of 158 files each.
    answers.push(true);
    await page.setInputFiles('#open-input', manyFiles());
    await page.waitForFunction(() => document.querySelectorAll('.disk-choice').length === 64);
    await page.waitForSelector('body[data-opened-ms]');
    console.log('# ' + kind + ' timing: 10,112-file container opened and drawn in ' + (await page.getAttribute('body', 'data-opened-ms')) +
      ' ms from the file chosen to the page painted');
    await page.click('button[aria-label="Set P F0"]');
    await page.waitForSelector('body[data-changed-ms]');
    console.log('# ' + kind + ' timing: a change (Set P) on it: ' + (await page.getAttribute('body', 'data-changed-ms')) + ' ms to the page painted');
  });

  it('asked for nothing but its own file, and threw nothing', async () => {
    // What the browser says it was asked for (Firefox's driver reports no file: requests; it draws
    // its list bullets with a font of its own, a data: URL), and what the page says it loaded.
    const asked = [...new Set(requests)].filter((url) => !url.startsWith('data:'));
    assert.deepStrictEqual(asked, kind === 'chromium' ? [PAGE] : asked.filter((url) => url === PAGE));
    const loaded = await page.evaluate(() => performance.getEntriesByType('resource').map((r) => r.name));
    assert.deepStrictEqual(loaded.filter((url) => !url.startsWith('data:')), []);
    assert.deepStrictEqual(errors, []);
  });
});

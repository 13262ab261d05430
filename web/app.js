// The page: the user's container in memory, shown and changed through the core (n88core), which
// holds every rule; this file only draws and carries bytes. The user's own file is never touched:
// a changed container is a download.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  let core = null;
  let language = (navigator.language || 'en').toLowerCase().startsWith('ja') ? 'ja' : 'en';
  const state = {
    bytes: null,      // the container as it is now (Uint8Array)
    downloaded: null, // the container as last opened or downloaded
    name: 'disk.d88', // the name it downloads under: the opened file's
    undo: [],         // what undoes each change, the last first
    listing: null,    // its images: each one's index and name, the one shown with its files
    shown: 0,         // the image drawn: one at a time, so a view costs what it shows
    chosen: null,     // {image, index} of the file shown
  };

  const t = (key, ...values) =>
    (STRINGS[language][key] || STRINGS.en[key] || key).replace(/\{(\d)\}/g, (_, k) => values[k]);

  function translate() {
    document.documentElement.lang = language;
    $('language').value = language;
    for (const element of document.querySelectorAll('[data-text]')) element.textContent = t(element.dataset.text);
    for (const element of document.querySelectorAll('[data-label]')) element.setAttribute('aria-label', t(element.dataset.label));
    document.title = t('title');
  }

  // A refusal of the core, said in the page's own words: the box to tick, not the option to give.
  function refusal(message) {
    return t('refused', message
      .replace('give --replace to replace it', t('tickTo', t('replace')))
      .replace(' (n88disk check shows them)', '')
      .replace('--force writes all the same', t('tickTo', t('force'))));
  }

  // The status line and the error line; what `tell` says is said again in another language.
  let told = null;
  function say(text) { told = null; $('status').textContent = text; $('error').textContent = ''; }
  function fail(text) { told = null; $('error').textContent = text; $('status').textContent = ''; }
  function tell(key, ...values) { say(t(key, ...values)); told = [key, values]; }

  function element(tag, properties = {}, children = []) {
    const made = document.createElement(tag);
    for (const [key, value] of Object.entries(properties)) {
      if (key === 'text') made.textContent = value;
      else if (key === 'class') made.className = value;
      else if (key.startsWith('on')) made.addEventListener(key.slice(2), value);
      else made.setAttribute(key, value);
    }
    for (const child of children) made.append(child);
    return made;
  }

  function download(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const link = element('a', { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  const hex = (value, digits = 4) => value.toString(16).toUpperCase().padStart(digits, '0');

  // What undoing a change needs: the bytes the change replaced, run by run, and the length the
  // container had (a disk added makes it longer). A change writes a few sectors, so undo holds a
  // few kilobytes a change whatever the container's size, never a copy of it.
  function difference(before, after) {
    const runs = [];
    const common = Math.min(before.length, after.length);
    for (let k = 0; k < common; k++) {
      if (before[k] === after[k]) continue;
      let end = k + 1;
      // Runs closer than 64 bytes are one: a sector's data and its header's mark and status.
      for (let same = 0; end < common && same < 64; end++) same = before[end] === after[end] ? same + 1 : 0;
      runs.push([k, before.slice(k, end)]);
      k = end;
    }
    return { length: before.length, runs };
  }

  function undoOne() {
    const step = state.undo.pop();
    const bytes = new Uint8Array(step.length);
    bytes.set(state.bytes.subarray(0, Math.min(step.length, state.bytes.length)));
    for (const [at, old] of step.runs) bytes.set(old, at);
    state.bytes = bytes;
  }

  // Records in the page, for its own measurements, how long from `started` until the browser has
  // painted what was drawn: two animation frames later.
  function afterPaint(started, key) {
    requestAnimationFrame(() => requestAnimationFrame(() => {
      document.body.dataset[key] = Math.round(performance.now() - started);
    }));
  }

  // The container's state after a change, or a message saying why there was none.
  function apply(result, done) {
    if (result.error !== undefined) {
      fail(refusal(result.error));
      return false;
    }
    state.undo.push(difference(state.bytes, result.bytes));
    if (state.undo.length > 50) state.undo.shift();
    state.bytes = result.bytes;
    delete document.body.dataset.changedMs;
    render();
    afterPaint(state.actionStarted, 'changedMs');
    const notes = result.notes || [];
    say(t('changed', done) + (notes.length ? ' ' + notes.join('; ') : ''));
    return true;
  }

  // Whether the container holds changes that were not downloaded.
  const changed = () => state.bytes !== null && state.bytes !== state.downloaded;

  function setContainer(bytes, name, message) {
    state.downloaded = bytes;
    state.bytes = bytes;
    state.name = name;
    state.undo = [];
    state.chosen = null;
    state.shown = 0;
    render();
    say(message);
  }

  function open(file) {
    if (changed() && !window.confirm(t('discard', state.name))) return;
    if (file.size > 128 * 1024 * 1024) {
      fail(t('cannotOpen', file.name, t('tooLarge')));
      return;
    }
    const started = performance.now();
    delete document.body.dataset.openedMs;
    file.arrayBuffer().then((buffer) => {
      // An HFE file or a raw 2D image opens as the container n88disk convert makes of it.
      const opened = core.openShape(new Uint8Array(buffer), file.name);
      if (opened.error !== undefined) {
        fail(t('cannotOpen', file.name, opened.error));
        return;
      }
      const name = /\.(hfe|2d)$/i.test(file.name) ? file.name.replace(/\.[^.]*$/, '.d88') : file.name;
      setContainer(opened.bytes, name, '');
      tell('opened', file.name, state.listing.images.length);
      // How long reading, checking and showing took, for the page's own measurements.
      afterPaint(started, 'openedMs');
    }, (error) => fail(t('cannotOpen', file.name, String(error))));
  }

  // Where the keyboard was before the page is drawn anew: the control by its id or label, else its
  // place in its row of the table, so that after Set P, Rename or Undo it is where it was.
  function focusPlace() {
    const active = document.activeElement;
    if (!active || active === document.body) return null;
    const row = active.closest ? active.closest('.disk tbody tr') : null;
    return {
      id: active.id, label: active.getAttribute('aria-label'),
      row: row ? [...row.parentNode.children].indexOf(row) : -1,
      button: row ? [...row.querySelectorAll('button')].indexOf(active) : -1,
    };
  }

  function focusAgain(place) {
    if (!place) return;
    let target = place.id ? document.getElementById(place.id) : null;
    if (!target && place.label) {
      target = [...document.querySelectorAll('[aria-label]')].find((e) => e.getAttribute('aria-label') === place.label) || null;
    }
    if (!target && place.row >= 0) {
      const row = document.querySelectorAll('.disk tbody tr')[place.row];
      target = row ? row.querySelectorAll('button')[Math.max(place.button, 0)] || null : null;
    }
    if (target && !target.disabled) target.focus();
  }

  function render() {
    const place = focusPlace();
    render1();
    focusAgain(place);
  }

  function render1() {
    const disks = $('disks');
    disks.textContent = '';
    const has = state.bytes !== null;
    for (const id of ['add-disk', 'download-disk', 'download-all']) $(id).disabled = !has;
    $('undo').disabled = state.undo.length === 0;
    $('change').hidden = !has;
    if (!has) return;
    // Every image's name, and all that is drawn of the one shown.
    let view = JSON.parse(core.view(state.bytes, state.shown));
    if (view.listing === undefined) {
      state.shown = 0;
      view = JSON.parse(core.view(state.bytes, 0));
    }
    state.listing = { images: view.names.map((name, index) => ({ index, name, files: [] })) };
    if (view.listing) state.listing.images[state.shown] = view.listing.images[0];
    const imageSelect = $('put-image');
    const kept = imageSelect.value;
    imageSelect.textContent = '';
    for (const image of state.listing.images) {
      imageSelect.append(element('option', { value: image.index, text: heading(image) }));
    }
    imageSelect.value = kept && kept < state.listing.images.length ? kept : String(state.shown);
    if (state.listing.images.length > 1) disks.append(renderChooser());
    if (view.listing) {
      // The check's own lines for this image, but its summary.
      const prefix = 'image ' + state.shown + ': ';
      const lines = view.check.split('\n').filter((line) => line.startsWith(prefix)).map((line) => line.slice(prefix.length));
      disks.append(renderDisk(state.listing.images[state.shown], lines.slice(0, -1), view.map));
    }
    if (state.chosen && state.chosen.image === state.shown) showFile(state.chosen.image, state.chosen.index, false);
  }

  // One button a disk, the one shown marked: a container of many disks draws one at a time.
  function renderChooser() {
    const nav = element('nav', { class: 'chooser', 'aria-label': t('chooseDisk') });
    for (const image of state.listing.images) {
      const button = element('button', { type: 'button', class: 'disk-choice', text: heading(image) });
      if (image.index === state.shown) button.setAttribute('aria-current', 'true');
      button.addEventListener('click', () => {
        state.shown = image.index;
        render();
        const chosen = document.querySelector('.disk-choice[aria-current="true"]');
        if (chosen) chosen.focus();
      });
      nav.append(button, ' ');
    }
    return nav;
  }

  // The disk in other shapes: for a drive emulator (HFE), its sectors alone (raw), or alone in a
  // container of its own, each named after the container and the disk's number.
  function renderShapes(image) {
    const buttons = element('p', { class: 'shapes' });
    const stem = state.name.replace(/\.[^.]*$/, '') + '-' + String(image.index).padStart(3, '0');
    for (const [kind, text, label, ending] of [['hfe', 'asHfe', 'asHfeLabel', '.hfe'],
      ['raw', 'asRaw', 'asRawLabel', '.2d'], ['d88', 'alone', 'aloneLabel', '.d88']]) {
      const button = element('button', { type: 'button', text: t(text), 'aria-label': t(label, image.index) });
      button.addEventListener('click', () => {
        const shaped = core.shape(state.bytes, image.index, kind, $('double-step').checked);
        if (shaped.error !== undefined) { fail(refusal(shaped.error)); return; }
        download(stem + ending, shaped.bytes);
        if (shaped.warnings.length) say(t('shapeWarnings', shaped.warnings.join('; ')));
      });
      buttons.append(button, ' ');
    }
    return buttons;
  }

  const heading = (image) => image.name ? t('diskHeading', image.index, image.name) : t('diskHeadingUnnamed', image.index);

  function renderProblems(problems) {
    if (problems.length === 0) return element('p', { text: t('clean') });
    const list = element('ul', { class: 'problems' });
    for (const line of problems) {
      const severity = line.startsWith('error: ') ? 'error' : 'warning';
      list.append(element('li', { class: severity, text: t(severity) + line.slice(severity.length) }));
    }
    return list;
  }

  function renderDisk(image, problems, owners) {
    const section = element('section', { class: 'disk', 'aria-labelledby': 'disk-' + image.index });
    section.append(element('h2', { id: 'disk-' + image.index, text: heading(image) }));
    section.append(element('p', { text: t('diskInfo', image.media, image.writeProtected ? t('writeProtected') : '', image.n88 ? t('isN88') : t('notN88')) }));
    section.append(renderShapes(image));
    if (!image.n88) {
      // What check says of a disk that is no N88-BASIC disk: that, and its track entries.
      section.append(element('h3', { text: t('problems') }));
      section.append(renderProblems(problems));
      return section;
    }
    if (image.files.length === 0) {
      section.append(element('p', { text: t('noFiles') }));
    } else {
      section.append(renderTable(image));
    }
    section.append(element('p', { text: t(image.files.length === 1 ? 'freeOne' : 'free', image.files.length, image.freeClusters, image.freeBytes) }));
    section.append(element('h3', { text: t('problems') }));
    section.append(renderProblems(problems));
    section.append(renderMap(image, owners));
    return section;
  }

  function renderTable(image) {
    const table = element('table', { class: 'files' });
    table.append(element('caption', { class: 'visually-hidden', text: t('filesOf', image.index) }));
    const head = element('tr');
    for (const key of ['colName', 'colType', 'colSize', 'colLength', 'colLoad', 'colEnd', 'colFirst', 'colClusters', 'colDamage', 'colActions']) {
      head.append(element('th', { scope: 'col', text: t(key) }));
    }
    table.append(element('thead', {}, [head]));
    const body = element('tbody');
    image.files.forEach((file, index) => {
      const type = { basic: 'BAS', ascii: 'ASC', binary: 'BIN' }[file.type] +
        (file.writeProtected || file.readAfterWrite || file.encrypted ? ' ' : '') +
        (file.writeProtected ? 'P' : '') + (file.readAfterWrite ? 'R' : '') + (file.encrypted ? 'E' : '');
      const chosen = state.chosen && state.chosen.image === image.index && state.chosen.index === index;
      const row = element('tr', { class: chosen ? 'chosen' : '' });
      // The name shows the file, as in every file manager (a click, or Enter on it).
      const name = element('button', { type: 'button', class: 'file-name', text: file.name });
      name.addEventListener('click', () => showFile(image.index, index, true));
      row.append(element('th', { scope: 'row' }, [name]));
      row.append(element('td', { text: type }));
      row.append(element('td', { class: 'number', text: file.size }));
      row.append(element('td', { class: 'number', text: file.length === null ? '-' : file.length }));
      row.append(element('td', { text: file.load === undefined ? '' : hex(file.load) }));
      row.append(element('td', { text: file.end === undefined ? '' : hex(file.end) }));
      row.append(element('td', { class: 'number', text: file.clusters.length ? file.clusters[0] : '-' }));
      row.append(element('td', { class: 'number', text: file.clusters.length }));
      row.append(element('td', { text: file.damaged ? t('damaged') : '' }));
      const actions = element('td', { class: 'actions' });
      const button = (key, label, handler) => actions.append(element('button', { type: 'button', text: t(key), 'aria-label': label, onclick: handler }), ' ');
      button('view', t('viewLabel', file.name), () => showFile(image.index, index, true));
      button('rename', t('renameLabel', file.name), () => renameFile(image.index, index, file.name));
      button('remove', t('removeLabel', file.name), () => apply(core.remove(state.bytes, image.index, index, $('force').checked), t('removeDone', file.name)));
      button(file.writeProtected ? 'clearP' : 'setP', (file.writeProtected ? t('clearP') : t('setP')) + ' ' + file.name,
        () => setFlags(image.index, index, file.name, file.writeProtected ? 0 : 0x10, file.writeProtected ? 0x10 : 0));
      button(file.readAfterWrite ? 'clearR' : 'setR', (file.readAfterWrite ? t('clearR') : t('setR')) + ' ' + file.name,
        () => setFlags(image.index, index, file.name, file.readAfterWrite ? 0 : 0x40, file.readAfterWrite ? 0x40 : 0));
      row.append(actions);
      body.append(row);
    });
    table.append(body);
    return table;
  }

  // The 160 clusters as a grid, 40 cylinders from left to right and the four clusters of each
  // from top to bottom, coloured by who holds them; a text alternative says the same.
  function renderMap(image, owners) {
    const unreadable = new Set(owners.unreadable);
    const figure = element('figure', { class: 'map-figure' });
    figure.append(element('h3', { text: t('map') }));
    const grid = element('div', { class: 'map', role: 'grid', 'aria-label': t('mapLabel', image.index) });
    const info = element('p', { class: 'map-info', 'aria-live': 'polite' });
    // A file's colour, and a mark that tells files of alike colours apart: its number in the
    // table, 1 to 9 then A to Z (and none past 35).
    const colour = (k) => 'hsl(' + ((k * 137) % 360) + ', 65%, ' + (55 + (k % 3) * 10) + '%)';
    const mark = (k) => (k < 35 ? (k + 1).toString(36).toUpperCase() : '');
    const what = (owner) => owner >= 0 ? image.files[owner].name
      : { '-1': t('mapFree'), '-2': t('mapSystem'), '-3': t('mapInUse'), '-4': t('mapDamaged'), '-5': t('mapNotStored') }[owner];
    const chosenIndex = state.chosen && state.chosen.image === image.index ? state.chosen.index : -1;
    for (let row = 0; row < 4; ++row) {
      for (let cylinder = 0; cylinder < 40; ++cylinder) {
        const c = cylinder * 4 + row;
        const owner = owners.owners[c];
        const kind = owner >= 0 ? 'file' : { '-1': 'free', '-2': 'system', '-3': 'inuse', '-4': 'damaged', '-5': 'notstored' }[owner];
        const label = t('mapCluster', c, what(owner));
        const broken = unreadable.has(c) && kind !== 'notstored';
        const cell = element('span', {
          class: 'cell ' + kind + (broken ? ' unreadable' : '') + (owner >= 0 && owner === chosenIndex ? ' chosen' : ''),
          title: broken ? label + ' (' + t('mapUnreadable') + ')' : label, role: 'gridcell',
          'aria-label': broken ? label + ' (' + t('mapUnreadable') + ')' : label, 'data-cluster': c, tabindex: '-1',
        });
        if (owner >= 0) {
          cell.style.background = colour(owner);
          cell.textContent = mark(owner);
        }
        cell.style.gridColumn = cylinder + 1;
        cell.style.gridRow = row + 1;
        grid.append(cell);
      }
    }
    // One listener for all the cells: pointing names the cluster's holder, a click shows its file.
    const cellOf = (event) => event.target.closest('.cell[data-cluster]');
    grid.addEventListener('mouseover', (event) => {
      const cell = cellOf(event);
      if (cell) info.textContent = cell.title;
    });
    grid.addEventListener('click', (event) => {
      const cell = cellOf(event);
      const owner = cell ? owners.owners[Number(cell.dataset.cluster)] : -1;
      if (owner >= 0) showFile(image.index, owner, true);
    });
    // From the keyboard the map is one stop: the arrows move from cluster to cluster (left and
    // right a cylinder, up and down within it), Enter shows the cluster's file.
    const cells = [...grid.children];
    const at = (c) => cells.find((x) => Number(x.dataset.cluster) === c);
    const chosenFile = chosenIndex >= 0 ? image.files[chosenIndex] : undefined;
    const start = at(chosenFile && chosenFile.clusters.length ? chosenFile.clusters[0] : 0);
    start.tabIndex = 0;
    grid.addEventListener('keydown', (event) => {
      const cell = cellOf(event);
      if (!cell) return;
      const c = Number(cell.dataset.cluster);
      const step = { ArrowLeft: -4, ArrowRight: 4, ArrowUp: -1, ArrowDown: 1 }[event.key];
      if (step !== undefined) {
        const next = at(c + step);
        if (!next || (Math.abs(step) === 1 && Math.floor((c + step) / 4) !== Math.floor(c / 4))) return;
        event.preventDefault();
        cell.tabIndex = -1;
        next.tabIndex = 0;
        next.focus();
        info.textContent = next.title;
      } else if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        const owner = owners.owners[c];
        if (owner >= 0) showFile(image.index, owner, true);
      }
    });
    grid.addEventListener('focusin', (event) => {
      const cell = cellOf(event);
      if (cell) info.textContent = cell.title;
    });
    figure.append(grid, info);
    const legend = element('ul', { class: 'legend' });
    const entry = (style, cls, text) => {
      const swatch = element('span', { class: 'cell ' + cls, 'aria-hidden': 'true' });
      if (style) swatch.style.background = style;
      legend.append(element('li', {}, [swatch, text]));
    };
    image.files.forEach((file, k) => {
      entry(colour(k), 'file', file.name);
      legend.lastChild.firstChild.textContent = mark(k);
    });
    entry(null, 'free', t('mapFree'));
    entry(null, 'system', t('mapSystem'));
    entry(null, 'inuse', t('mapInUse'));
    entry(null, 'damaged', t('mapDamaged'));
    entry(null, 'file unreadable', t('mapUnreadableLegend'));
    entry(null, 'notstored', t('mapNotStored'));
    figure.append(legend);
    // The text alternative: each file's clusters, and the other kinds.
    const summary = element('div', { class: 'visually-hidden' });
    const runs = (clusters) => clusters.length ? clusters.join(', ') : t('mapNone');
    image.files.forEach((file) => summary.append(element('p', { text: t('mapSummary', file.name, runs(file.clusters)) })));
    for (const [code, key] of [[-1, 'mapFree'], [-2, 'mapSystem'], [-3, 'mapInUse'], [-4, 'mapDamaged'], [-5, 'mapNotStored']]) {
      const clusters = owners.owners.map((o, c) => (o === code ? c : -1)).filter((c) => c >= 0);
      summary.append(element('p', { text: t('mapSummary', t(key), runs(clusters)) }));
    }
    figure.append(summary);
    return figure;
  }

  function fileOf(image, index) { return state.listing.images[image].files[index]; }

  function showFile(image, index, scroll) {
    if (!state.listing.images[image] || !state.listing.images[image].files[index]) {
      state.chosen = null;
      $('viewer').hidden = true;
      return;
    }
    const wasChosen = state.chosen;
    state.chosen = { image, index };
    if (!wasChosen || wasChosen.image !== image || wasChosen.index !== index) {
      // Mark the file in its table and map.
      const sections = document.querySelectorAll('.disk');
      sections.forEach((section) => {
        const k = state.shown;
        section.querySelectorAll('tbody tr').forEach((row, r) => row.classList.toggle('chosen', k === image && r === index));
        const file = state.listing.images[k];
        section.querySelectorAll('.cell[data-cluster]').forEach((cell) => {
          const c = Number(cell.dataset.cluster);
          cell.classList.toggle('chosen', k === image && file.files[index] !== undefined && file.files[index].clusters.includes(c));
        });
      });
    }
    const file = fileOf(image, index);
    const stored = core.fileBytes(state.bytes, image, index, false);
    const trimmed = core.fileBytes(state.bytes, image, index, true);
    $('viewer').hidden = false;
    $('viewer-heading').textContent = t('viewing', file.name, trimmed.length);
    const actions = $('viewer-actions');
    actions.textContent = '';
    const messages = $('viewer-messages');
    messages.textContent = '';
    const add = (key, name, bytes) => actions.append(element('button', { type: 'button', text: t(key), onclick: () => download(name, bytes) }));
    add('saveStored', file.name, stored);
    add('saveTrimmed', file.name, trimmed);
    let text;
    if (file.type === 'binary') {
      if (trimmed.length >= 4) add('saveNoHeader', file.name, trimmed.slice(4));
      messages.append(element('li', { text: t('loadAt', hex(file.load), hex(file.end)) }));
      text = hexView(trimmed.slice(4), file.load);
    } else if (file.type === 'basic') {
      const listing = core.programListing(trimmed, false);
      if (listing.program) {
        const saved = core.programListing(trimmed, true);
        add('saveUtf8', file.name + '.txt', new TextEncoder().encode(listing.text));
        add('saveAsA', file.name, saved.text);
        for (const message of listing.messages) messages.append(element('li', { text: message }));
        text = listing.text;
      } else {
        messages.append(element('li', { text: t('notProgram') }));
        text = hexView(trimmed, 0);
      }
    } else {
      const listing = core.programListing(trimmed, false);
      if (listing.program) add('saveUtf8', file.name + '.txt', new TextEncoder().encode(listing.text));
      text = core.textShown(trimmed);
    }
    $('viewer-content').textContent = text;
    if (scroll) {
      // The view at once, from the keyboard too: no walk through the rest of the page to reach it.
      $('viewer').scrollIntoView({ block: 'nearest' });
      $('viewer-content').focus({ preventScroll: true });
    }
  }

  function hexView(bytes, address) {
    const lines = [];
    for (let at = 0; at < bytes.length; at += 16) {
      const row = Array.from(bytes.slice(at, at + 16));
      lines.push(hex((address + at) & 0xFFFF) + '  ' + row.map((b) => hex(b, 2)).join(' ').padEnd(48) + '  ' +
        row.map((b) => (b >= 0x20 && b < 0x7F ? String.fromCharCode(b) : '.')).join(''));
    }
    return lines.join('\n') + '\n';
  }

  function renameFile(image, index, name) {
    const typed = window.prompt(t('newName', name), name);
    if (typed === null || typed === '') return;
    apply(core.rename(state.bytes, image, index, typed, $('force').checked), t('renameDone', name, typed));
  }

  function setFlags(image, index, name, set, clear) {
    apply(core.setFlags(state.bytes, image, index, set, clear, $('force').checked), t('flagsDone', name));
  }

  function parseAddress(text) {
    const trimmed = text.trim();
    const match = /^(?:0x|&h)([0-9a-f]{1,4})$/i.exec(trimmed) || /^()([0-9]{1,5})$/.exec(trimmed);
    if (!match) return -1;
    const value = match[1] !== undefined && match[1] !== '' ? parseInt(match[1], 16) : parseInt(match[2], 10);
    return value <= 0xFFFF ? value : -1;
  }

  async function putFiles() {
    const files = Array.from($('put-files').files);
    if (files.length === 0) { fail(t('chooseSomething')); return; }
    const how = $('put-how').value;
    const load = how === 'code' ? parseAddress($('put-load').value) : 0;
    if (load < 0) { fail(t('refused', t('noAddress', $('put-load').value))); return; }
    const image = Number($('put-image').value);
    const typedName = files.length === 1 ? $('put-name').value.trim() : '';
    let bytes = state.bytes;
    const names = [];
    for (const file of files) {
      const contents = new Uint8Array(await file.arrayBuffer());
      const result = core.put(bytes, image, typedName || file.name, contents, how, load, '', false,
        $('put-replace').checked, $('force').checked);
      if (result.error !== undefined) { fail(refusal(result.error)); return; }
      bytes = result.bytes;
      names.push(typedName || file.name);
    }
    // All of them or none: one change to undo.
    apply({ bytes, notes: [] }, t('putDone', names.join(', ')));
    $('put-files').value = '';
    $('put-name').value = '';
  }

  function zipAll() {
    const peeled = core.peel(state.bytes);
    // A file whose name Windows cannot take stops the ZIP, as it stops diskpeel: said, and no
    // ZIP of the files before it.
    if (peeled.error !== undefined) { fail(t('zipStopped', peeled.error)); return; }
    const entries = {};
    for (const file of peeled.files) entries[file.path] = [file.bytes, { level: 6 }];
    const zipped = fflate.zipSync(entries, { mtime: new Date(1980, 0, 1) });
    download(state.name.replace(/\.[^.]*$/, '') + '.zip', zipped);
  }

  function wire() {
    // When the user's action began: a change is measured from its click.
    document.addEventListener('click', () => { state.actionStarted = performance.now(); }, true);
    $('open').addEventListener('click', () => $('open-input').click());
    $('open-input').addEventListener('change', (event) => {
      if (event.target.files.length) open(event.target.files[0]);
      event.target.value = '';
    });
    $('new-disk').addEventListener('click', () => {
      if (changed() && !window.confirm(t('discard', state.name))) return;
      const result = core.newContainer($('new-name').value);
      if (result.error !== undefined) { fail(refusal(result.error)); return; }
      setContainer(result.bytes, ($('new-name').value || 'new') + '.d88', t('created'));
    });
    $('add-disk').addEventListener('click', () => apply(core.appendDisk(state.bytes, $('new-name').value), t('diskAdded')));
    $('undo').addEventListener('click', () => {
      if (!state.undo.length) return;
      undoOne();
      render();
      tell('undone');
    });
    $('download-disk').addEventListener('click', () => {
      download(state.name, state.bytes);
      state.downloaded = state.bytes;
    });
    $('download-all').addEventListener('click', zipAll);
    $('put').addEventListener('click', () => { putFiles().catch((error) => fail(String(error))); });
    $('language').addEventListener('change', (event) => {
      language = event.target.value;
      const said = told;
      translate();
      render();
      if (said) tell(said[0], ...said[1]);
    });
    document.addEventListener('dragover', (event) => { event.preventDefault(); document.body.classList.add('dropping'); });
    document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      document.body.classList.remove('dropping');
      if (!event.dataTransfer.files.length) return;
      // Files dropped on the form that adds files are added; anywhere else, one is opened.
      if (event.target.closest && event.target.closest('#change')) {
        $('put-files').files = event.dataTransfer.files;
        putFiles().catch((error) => fail(String(error)));
      } else {
        open(event.dataTransfer.files[0]);
      }
    });
    // Changes not downloaded are not thrown away unasked, neither by another container nor by
    // leaving the page.
    window.addEventListener('beforeunload', (event) => {
      if (!changed()) return;
      event.preventDefault();
      event.returnValue = '';
    });
  }

  translate();
  wire();
  // The core's console output (diskpeel prints names) goes nowhere.
  const wasmBinary = fflate.unzlibSync(Uint8Array.from(atob(N88_CORE_WASM), (c) => c.charCodeAt(0)));
  N88Core({ print: () => {}, printErr: () => {}, wasmBinary }).then((module) => {
    core = module;
    document.body.dataset.ready = 'true';
  }, (error) => fail(String(error)));
  window.addEventListener('error', (event) => fail(String(event.message)));
})();

// The browsers the page is tried in, each behind the few calls of a page that the tests make (as
// playwright-core names them): Debian's Chromium through playwright-core, and Debian's Firefox ESR
// through puppeteer-core over WebDriver BiDi, which needs no driver of its own.
'use strict';
const fs = require('fs');
const path = require('path');
const { scratch } = require('./common');

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const FIREFOX = process.env.FIREFOX || '/usr/bin/firefox-esr';

// The browsers there are here: Chromium always (the tests fail without it), Firefox where
// installed.
function browsers() {
  if (fs.existsSync(FIREFOX)) return ['chromium', 'firefox'];
  console.log('# ' + FIREFOX + ' is not installed (apt-get install firefox-esr): the page is tried in Chromium alone');
  return ['chromium'];
}

async function chromiumPage() {
  const { chromium } = require('playwright-core');
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-sync',
      '--disable-background-networking', '--disable-component-update'],
  });
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 900 } });
  const raw = await context.newPage();
  await raw.addInitScript(catchDownloads);
  const page = {};
  for (const name of ['goto', 'on', 'waitForSelector', 'waitForFunction', 'evaluate', '$$eval', 'click', 'hover',
    'focus', 'textContent', 'getAttribute', 'inputValue', 'selectOption', 'fill', 'setInputFiles', 'screenshot']) {
    page[name] = raw[name].bind(raw);
  }
  page.keyboard = raw.keyboard;
  return { browser, page: withDownloads(page, (fn, arg) => raw.waitForFunction(fn, arg, { polling: 50 }), raw) };
}

// The downloads caught in the page (see catchDownloads), for both browsers alike: the next one
// as Playwright gives it (its name, and a file of its bytes), and the names of all so far.
function withDownloads(page, waitFor, raw) {
  let seen = 0;
  page.waitForEvent = async (event) => {
    if (event !== 'download') throw new Error('no event ' + event);
    const wanted = ++seen;
    await waitFor((n) => window.__downloads.length >= n && window.__downloads[n - 1].base64 !== null, wanted);
    const entry = await page.evaluate((n) => window.__downloads[n - 1], wanted);
    const file = path.join(scratch(), entry.name);
    fs.writeFileSync(file, Buffer.from(entry.base64, 'base64'));
    return { suggestedFilename: () => entry.name, path: async () => file };
  };
  page.downloads = () => page.evaluate(() => window.__downloads.map((d) => d.name));
  // A new document starts its list afresh.
  raw.on('framenavigated', (frame) => { if (frame === raw.mainFrame()) seen = 0; });
  return page;
}

// A selector with Playwright's :text-is("...") at its end: the base selector and the text.
function textIs(selector) {
  const match = /^(.*):text-is\("(.*)"\)$/.exec(selector);
  return match ? { base: match[1], text: match[2] } : null;
}

// What the page downloads, caught in the page itself: a link clicked for a download hands its
// blob's bytes to the test instead of the browser (headless Firefox would ask where to save).
function catchDownloads() {
  window.__downloads = [];
  // The blob behind each object URL, read without a request.
  const blobs = new Map();
  const create = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    const url = create.call(URL, blob);
    blobs.set(url, blob);
    return url;
  };
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (!this.download || !blobs.has(this.href)) return click.call(this);
    const entry = { name: this.download, base64: null };
    window.__downloads.push(entry);
    blobs.get(this.href).arrayBuffer().then((buffer) => {
      let text = '';
      const bytes = new Uint8Array(buffer);
      for (let k = 0; k < bytes.length; k += 0x8000) text += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
      entry.base64 = btoa(text);
    });
    return undefined;
  };
}

async function firefoxPage() {
  const puppeteer = require('puppeteer-core');
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: FIREFOX, headless: true, protocol: 'webDriverBiDi',
    extraPrefsFirefox: { 'intl.accept_languages': 'en-US', 'intl.locale.requested': 'en-US' },
    userDataDir: scratch(),
    // The window's own size: the viewport command is not in Debian 12's Firefox ESR 140.
    defaultViewport: null, args: ['--width=1280', '--height=900'],
  });
  const raw = await browser.newPage();
  await raw.evaluateOnNewDocument(catchDownloads);
  const element = async (selector) => {
    const text = textIs(selector);
    const handle = text
      ? await raw.evaluateHandle(({ base, text }) => [...document.querySelectorAll(base)].find((e) => e.textContent === text), text)
      : await raw.$(selector);
    if (!handle || !handle.asElement()) throw new Error('no element ' + selector);
    return handle.asElement();
  };
  const page = {
    goto: (url) => raw.goto(url),
    on: (event, handler) => raw.on(event, handler),
    waitForSelector: (selector) => raw.waitForSelector(selector, { timeout: 30000 }),
    waitForFunction: (fn, arg) => raw.waitForFunction(fn, { timeout: 30000, polling: 50 }, arg),
    evaluate: (fn, arg) => raw.evaluate(fn, arg),
    $$eval: (selector, fn) => raw.$$eval(selector, fn),
    click: async (selector) => (await element(selector)).click(),
    hover: async (selector) => (await element(selector)).hover(),
    focus: async (selector) => (await element(selector)).focus(),
    keyboard: { press: (key) => raw.keyboard.press(key) },
    textContent: (selector) => raw.$eval(selector, (e) => e.textContent),
    getAttribute: (selector, name) => raw.$eval(selector, (e, n) => e.getAttribute(n), name),
    inputValue: (selector) => raw.$eval(selector, (e) => e.value),
    selectOption: (selector, value) => raw.select(selector, value),
    fill: (selector, value) => raw.$eval(selector, (e, v) => {
      e.value = v;
      e.dispatchEvent(new Event('input', { bubbles: true }));
    }, value),
    setInputFiles: async (selector, file) => {
      const input = await element(selector);
      await input.uploadFile(file);
    },
    screenshot: (options) => raw.screenshot(options),
  };
  return { browser, page: withDownloads(page, (fn, arg) => raw.waitForFunction(fn, { timeout: 30000, polling: 50 }, arg), raw) };
}

module.exports = { browsers, openPage: (kind) => (kind === 'firefox' ? firefoxPage() : chromiumPage()) };

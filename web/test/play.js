// Plays the browser build in headless Chromium, as a new player would:
//   node play.js URL REPLAY OUT_DIR
// 1. a fresh profile opens the page: the title is drawn (a canvas of the
//    game's colours, not blank) and stays silent, as browsers keep a page
//    before its first click or key; the replay of level 1 is put into the
//    game's data folder (IndexedDB) for the next visit;
// 2. the page is reloaded with the replay (?arg=--replay&arg=FILE): silent
//    again until a real click on Continue, after which the sound runs and
//    the music streams; level 1 starts, the replay plays it through the same
//    injected input as on the desktop, the win is logged and saved;
// 3. a reload without the replay, played with a finger (touch events): a tap
//    on Continue starts level 2, a tap closes its hint card, and a touch held
//    on the field, dragged onto the bubbles, pulls them together until the
//    level is won (no bubble moves towards another without the pull: the
//    level tests hold that no level is won without input).
// No console errors or failed requests anywhere. Prints the time to the
// first frame and the frame times as `web:` lines; screenshots go to OUT_DIR.
// The page is read through the DevTools protocol without a user gesture
// (puppeteer's own evaluate counts as one and would unlock the sound).
'use strict';
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [url, replayFile, outDir] = process.argv.slice(2);
// The canvas starts at the page's size, which chooses the phone class
// (480x320; a software-rendered frame is cheap there).
const W = 800, H = 500;
const CLASS = [480, 320], CONTINUE = [240, 146];

function fail(msg) {
  console.error('web test: ' + msg);
  process.exit(1);
}

const sleep = ms => new Promise(r => setTimeout(r, ms));

// Runs fn(...args) in the page and returns its value, without a user gesture.
async function run(page, fn, ...args) {
  if (!page.zeppaCdp) page.zeppaCdp = await page.createCDPSession();
  const r = await page.zeppaCdp.send('Runtime.evaluate', {
    expression: `(${fn})(...${JSON.stringify(args)})`,
    returnByValue: true, awaitPromise: true, userGesture: false,
  });
  if (r.exceptionDetails) throw new Error('in the page: ' + JSON.stringify(r.exceptionDetails));
  return r.result.value;
}

async function until(page, fn, seconds, what) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    if (await run(page, fn)) return;
    await sleep(250);
  }
  fail(`${what} not within ${seconds} s`);
}

// WebGL keeps its picture for reading only with preserveDrawingBuffer.
function keepDrawing() {
  const get = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, attrs) {
    if (String(type).startsWith('webgl')) attrs = Object.assign({}, attrs, {preserveDrawingBuffer: true});
    return get.call(this, type, attrs);
  };
}

// Watches the page's sound: each AudioContext's state and clock, the sound
// buffers made for it (a streaming source makes one per refill) and the
// loudest sample reaching its output lately.
function watchSound() {
  const Context = window.AudioContext;
  const contexts = [];
  window.AudioContext = window.webkitAudioContext = function (options) {
    const ctx = new Context(options);
    const watched = {ctx, buffers: 0, analyser: ctx.createAnalyser()};
    contexts.push(watched);
    const createBuffer = ctx.createBuffer;
    ctx.createBuffer = function (...a) { watched.buffers++; return createBuffer.apply(ctx, a); };
    return ctx;
  };
  window.AudioContext.prototype = Context.prototype;
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    const result = connect.call(this, target, ...rest);
    const watched = contexts.find(w => w.ctx.destination === target);
    if (watched) connect.call(this, watched.analyser);
    return result;
  };
  window.zeppaSound = () => contexts.map(w => {
    const d = new Float32Array(w.analyser.fftSize);
    w.analyser.getFloatTimeDomainData(d);
    let peak = 0;
    for (const v of d) peak = Math.max(peak, Math.abs(v));
    return {state: w.ctx.state, time: w.ctx.currentTime, buffers: w.buffers, peak};
  });
}

// The sound over about 1.5 s: the context's state at the end, how far its
// clock ran, how many buffers were made, the loudest sample seen.
async function listen(page) {
  const first = await run(page, () => window.zeppaSound());
  if (first.length !== 1) fail(`${first.length} audio contexts, expected the game's one`);
  let peak = 0, last = first;
  for (let i = 0; i < 6; i++) {
    await sleep(250);
    last = await run(page, () => window.zeppaSound());
    peak = Math.max(peak, last[0].peak);
  }
  return {state: last[0].state, ran: +(last[0].time - first[0].time).toFixed(3),
          buffers: last[0].buffers - first[0].buffers, peak: +peak.toFixed(4)};
}

async function log(page) {
  return run(page, () => {
    try { return Module.FS.readFile('/data/korvo.log', {encoding: 'utf8'}); } catch (e) { return ''; }
  });
}

async function waitLog(page, text, seconds) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    const [failure, logged] = await run(page, () => {
      let l = '';
      try { l = Module.FS.readFile('/data/korvo.log', {encoding: 'utf8'}); } catch (e) {}
      return [document.getElementById('failure').textContent, l];
    });
    if (failure) fail('the page shows a failure: ' + failure);
    if (logged.includes(text)) return;
    await sleep(500);
  }
  fail(`"${text}" not logged within ${seconds} s; log:\n` + await log(page));
}

// Colour statistics of the canvas as drawn.
async function canvasStats(page) {
  return run(page, () => {
    const c = document.getElementById('canvas');
    const copy = document.createElement('canvas');
    copy.width = c.width; copy.height = c.height;
    const g = copy.getContext('2d');
    g.drawImage(c, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const sum = [0, 0, 0];
    let dark = 0, light = 0;
    const colours = new Set();
    for (let i = 0; i < d.length; i += 4) {
      sum[0] += d[i]; sum[1] += d[i + 1]; sum[2] += d[i + 2];
      const y = (d[i] + d[i + 1] + d[i + 2]) / 3;
      if (y < 70) dark++;
      if (y > 200) light++;
      if (colours.size < 4096) colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
    }
    const n = d.length / 4;
    return {width: c.width, height: c.height, mean: sum.map(s => Math.round(s / n)),
            dark: dark / n, light: light / n, colours: colours.size};
  });
}

// A point of the game's window (canvas pixels) in the page.
async function pagePoint(page, x, y) {
  const box = await run(page, () => {
    const c = document.getElementById('canvas'), r = c.getBoundingClientRect();
    return {left: r.left, top: r.top, sx: r.width / c.width, sy: r.height / c.height};
  });
  return [box.left + x * box.sx, box.top + y * box.sy];
}

// A click at a point of the game's window, held across frames.
async function click(page, x, y) {
  await page.mouse.move(...await pagePoint(page, x, y));
  await page.mouse.down();
  await sleep(150);
  await page.mouse.up();
}

// A finger on the screen at a point of the game's window: no pointer moved
// there before it, as on a phone.
async function tap(page, x, y) {
  await page.touchscreen.touchStart(...await pagePoint(page, x, y));
  await sleep(150);
  await page.touchscreen.touchEnd();
}

// Headless Chromium composites no frames here, so a WebGL canvas drawn from
// timer callbacks is never presented: its drawing piles up in one render pass
// of the software GPU until a limit forces it out (minutes, here). Reading a
// pixel after each frame makes every frame complete, as presenting would.
async function completeEachFrame(page) {
  await run(page, () => {
    const pixel = new Uint8Array(4);
    const post = Module.postMainLoop;
    Module.postMainLoop = () => {
      if (Module.ctx) Module.ctx.readPixels(0, 0, 1, 1, Module.ctx.RGBA, Module.ctx.UNSIGNED_BYTE, pixel);
      if (post) post();
    };
  });
}

async function open(page, query) {
  await page.goto(url + query, {waitUntil: 'load'});
  await completeEachFrame(page);
  await until(page, () => !!window.zeppaFirstFrame, 300, 'the first frame');
  await waitLog(page, 'Entering main loop', 180);
}

async function saved(page) {
  await until(page, () => !Module.zeppaSaving, 30, 'the copy to IndexedDB');
}

// Before any gesture the page's sound stands still: nothing is heard and the
// music's first buffers are not played out, so none are refilled.
async function silent(page, when) {
  const s = await listen(page);
  console.log(`web: sound ${when}: ${JSON.stringify(s)}`);
  if (s.state !== 'suspended' || s.ran !== 0 || s.buffers !== 0 || s.peak !== 0)
    fail(`sound ${when}: expected a suspended, silent context: ` + JSON.stringify(s));
}

(async () => {
  fs.mkdirSync(outDir, {recursive: true});
  const profile = fs.mkdtempSync(path.join(require('os').tmpdir(), 'zeppa-web-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    protocolTimeout: 600000,  // a loaded machine draws a software-rendered frame slowly
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
           // Chromium's default for pages: sound waits for the first gesture.
           '--autoplay-policy=document-user-activation-required',
           `--window-size=${W},${H}`],
  });
  const problems = [];
  try {
    const page = await browser.newPage();
    await page.setViewport({width: W, height: H, hasTouch: true});
    await page.evaluateOnNewDocument(keepDrawing);
    await page.evaluateOnNewDocument(watchSound);
    page.on('console', m => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
    page.on('pageerror', e => problems.push('page error: ' + e.message));
    page.on('requestfailed', r => problems.push('request failed: ' + r.url()));
    page.on('response', r => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });

    // 1. A new player: the title, silent until a gesture.
    const t0 = Date.now();
    await open(page, '');
    const firstFrame = await run(page, () => window.zeppaFirstFrame);
    console.log(`web: first frame ${Math.round(firstFrame)} ms after navigation (load and start ${Date.now() - t0} ms)`);
    await sleep(2000);  // past the title's fade-in
    const title = await canvasStats(page);
    await page.screenshot({path: path.join(outDir, 'title.png')});
    console.log('web: title ' + JSON.stringify(title));
    if (title.width !== CLASS[0] || title.height !== CLASS[1])
      fail(`screen class: canvas ${title.width}x${title.height}, not ${CLASS.join('x')}`);
    // The title's blue-grey field with dark text and bubbles and light highlights.
    const [r, g, b] = title.mean;
    if (!(r >= 100 && r <= 220 && g >= 100 && g <= 220 && b >= 110 && b <= 230 && b >= r))
      fail('title colours out of range: mean ' + title.mean);
    if (title.colours < 200 || title.dark < 0.0002 || title.dark > 0.2)
      fail('title looks blank or wrong: ' + JSON.stringify(title));
    await silent(page, 'before any gesture');
    // The replay goes into the data folder, kept in IndexedDB.
    const replay = Array.from(fs.readFileSync(replayFile));
    await run(page, bytes => {
      Module.FS.writeFile('/data/l1.zrpl', new Uint8Array(bytes));
      Module.zeppaPersist();
    }, replay);
    await saved(page);

    // 2. Level 1 through Continue, played by the replay; the click started the
    // sound, and the music streams.
    await open(page, '?arg=--replay&arg=/data/l1.zrpl');
    await sleep(1500);
    await silent(page, 'after a reload');
    await click(page, ...CONTINUE);
    await waitLog(page, 'Level l1 started', 60);
    await waitLog(page, 'Replay of level l1 starts', 30);
    // Frame times while the level plays: the page's main-loop callbacks.
    await run(page, () => {
      window.zeppaFrames = [];
      const pre = Module.preMainLoop, post = Module.postMainLoop;
      let t = 0;
      Module.preMainLoop = () => { t = performance.now(); if (pre) return pre(); };
      Module.postMainLoop = () => { window.zeppaFrames.push(performance.now() - t); if (post) post(); };
    });
    await waitLog(page, 'Level l1 solved', 300);
    const sound = await listen(page);
    console.log(`web: sound after the click: ${JSON.stringify(sound)}`);
    if (sound.state !== 'running' || !(sound.ran > 0.5) || sound.buffers < 1 || !(sound.peak > 0.001))
      fail('sound after the click: expected a running context, music refilled and heard: ' +
           JSON.stringify(sound));
    await page.screenshot({path: path.join(outDir, 'won.png')});
    const frames = await run(page, () => window.zeppaFrames.slice().sort((a, b) => a - b));
    if (frames.length) {
      const q = p => frames[Math.min(frames.length - 1, Math.floor(p * frames.length))].toFixed(2);
      console.log(`web: level 1 frames ${frames.length}, median ${q(0.5)} ms, 90th percentile ${q(0.9)} ms`);
    }
    await saved(page);

    // 3. A later visit on a touch screen: Continue goes to level 2, which a
    // held finger wins.
    await open(page, '');
    await sleep(1500);
    await tap(page, ...CONTINUE);
    await waitLog(page, 'Level l2 started', 60);
    if ((await log(page)).includes('Level l1 started')) fail('Continue started level 1 again');
    await waitLog(page, 'Hint of level l2 shown', 30);
    await sleep(1000);
    await tap(page, CLASS[0] / 2, CLASS[1] * 0.9);
    await sleep(500);
    // The finger comes down beside the three bubbles and is dragged to the
    // middle of them, then held there.
    const centre = [CLASS[0] / 2, CLASS[1] / 2];
    await page.touchscreen.touchStart(...await pagePoint(page, centre[0] - 60, centre[1]));
    for (let i = 1; i <= 6; i++) {
      await sleep(50);
      await page.touchscreen.touchMove(...await pagePoint(page, centre[0] - 60 + 10 * i, centre[1]));
    }
    await page.screenshot({path: path.join(outDir, 'touch.png')});
    await waitLog(page, 'Level l2 solved', 120);
    await page.touchscreen.touchEnd();
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  if (problems.length) fail('problems in the page:\n' + problems.join('\n'));
  console.log('web test: title, silent until the first click, then sound and streamed music; ' +
              'level 1 won by replay; after a reload a tap on Continue and a held finger win level 2; ' +
              'no console errors');
})().catch(e => fail(e.stack || String(e)));

// Plays the browser build in headless Chromium, as a new player would:
//   node play.js URL REPLAY OUT_DIR
// 1. a fresh profile opens the page: the title is drawn (a canvas of the
//    game's colours, not blank), the replay of level 1 is put into the
//    game's data folder (IndexedDB) for the next visit;
// 2. the page is reloaded with the replay (?arg=--replay&arg=FILE): a real
//    click on Continue starts level 1, the replay plays it through the same
//    injected input as on the desktop, the win is logged and saved;
// 3. a reload without the replay: Continue starts level 2, so the win and
//    the unlock were kept.
// No console errors or failed requests anywhere. Prints the time to the
// first frame and the frame times as `web:` lines; screenshots go to OUT_DIR.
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

// WebGL keeps its picture for reading only with preserveDrawingBuffer.
function keepDrawing() {
  const get = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, attrs) {
    if (String(type).startsWith('webgl')) attrs = Object.assign({}, attrs, {preserveDrawingBuffer: true});
    return get.call(this, type, attrs);
  };
}

async function log(page) {
  return page.evaluate(() => {
    try { return Module.FS.readFile('/data/korvo.log', {encoding: 'utf8'}); } catch (e) { return ''; }
  });
}

async function waitLog(page, text, seconds) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    const [failure, logged] = await page.evaluate(() => {
      let l = '';
      try { l = Module.FS.readFile('/data/korvo.log', {encoding: 'utf8'}); } catch (e) {}
      return [document.getElementById('failure').textContent, l];
    });
    if (failure) fail('the page shows a failure: ' + failure);
    if (logged.includes(text)) return;
    await new Promise(r => setTimeout(r, 500));
  }
  fail(`"${text}" not logged within ${seconds} s; log:\n` + await log(page));
}

// Colour statistics of the canvas as drawn.
async function canvasStats(page) {
  return page.evaluate(() => {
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

// A click at a point of the game's window (canvas pixels), held across frames.
async function click(page, x, y) {
  const box = await page.evaluate(() => {
    const c = document.getElementById('canvas'), r = c.getBoundingClientRect();
    return {left: r.left, top: r.top, sx: r.width / c.width, sy: r.height / c.height};
  });
  await page.mouse.move(box.left + x * box.sx, box.top + y * box.sy);
  await page.mouse.down();
  await new Promise(r => setTimeout(r, 150));
  await page.mouse.up();
}

// Headless Chromium composites no frames here, so a WebGL canvas drawn from
// timer callbacks is never presented: its drawing piles up in one render pass
// of the software GPU until a limit forces it out (minutes, here). Reading a
// pixel after each frame makes every frame complete, as presenting would.
async function completeEachFrame(page) {
  await page.evaluate(() => {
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
  await page.waitForFunction(() => window.zeppaFirstFrame, {timeout: 300000});
  await waitLog(page, 'Entering main loop', 180);
}

async function saved(page) {
  await page.waitForFunction(() => !Module.zeppaSaving, {timeout: 30000});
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
           `--window-size=${W},${H}`],
  });
  const problems = [];
  try {
    const page = await browser.newPage();
    await page.setViewport({width: W, height: H});
    await page.evaluateOnNewDocument(keepDrawing);
    page.on('console', m => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
    page.on('pageerror', e => problems.push('page error: ' + e.message));
    page.on('requestfailed', r => problems.push('request failed: ' + r.url()));
    page.on('response', r => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });

    // 1. A new player: the title.
    const t0 = Date.now();
    await open(page, '');
    const firstFrame = await page.evaluate(() => window.zeppaFirstFrame);
    console.log(`web: first frame ${Math.round(firstFrame)} ms after navigation (load and start ${Date.now() - t0} ms)`);
    await new Promise(r => setTimeout(r, 2000));  // past the title's fade-in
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
    // The replay goes into the data folder, kept in IndexedDB.
    const replay = Array.from(fs.readFileSync(replayFile));
    await page.evaluate(bytes => {
      Module.FS.writeFile('/data/l1.zrpl', new Uint8Array(bytes));
      Module.zeppaPersist();
    }, replay);
    await saved(page);

    // 2. Level 1 through Continue, played by the replay.
    await open(page, '?arg=--replay&arg=/data/l1.zrpl');
    await new Promise(r => setTimeout(r, 1500));
    await click(page, ...CONTINUE);
    await waitLog(page, 'Level l1 started', 60);
    await waitLog(page, 'Replay of level l1 starts', 30);
    // Frame times while the level plays: the page's main-loop callbacks.
    await page.evaluate(() => {
      window.zeppaFrames = [];
      const pre = Module.preMainLoop, post = Module.postMainLoop;
      let t = 0;
      Module.preMainLoop = () => { t = performance.now(); if (pre) return pre(); };
      Module.postMainLoop = () => { window.zeppaFrames.push(performance.now() - t); if (post) post(); };
    });
    await waitLog(page, 'Level l1 solved', 300);
    await page.screenshot({path: path.join(outDir, 'won.png')});
    const frames = await page.evaluate(() => window.zeppaFrames.slice().sort((a, b) => a - b));
    if (frames.length) {
      const q = p => frames[Math.min(frames.length - 1, Math.floor(p * frames.length))].toFixed(2);
      console.log(`web: level 1 frames ${frames.length}, median ${q(0.5)} ms, 90th percentile ${q(0.9)} ms`);
    }
    await saved(page);

    // 3. A later visit: Continue goes to level 2.
    await open(page, '');
    await new Promise(r => setTimeout(r, 1500));
    await click(page, ...CONTINUE);
    await waitLog(page, 'Level l2 started', 60);
    if ((await log(page)).includes('Level l1 started')) fail('Continue started level 1 again');
    await page.screenshot({path: path.join(outDir, 'level2.png')});
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  if (problems.length) fail('problems in the page:\n' + problems.join('\n'));
  console.log('web test: title, level 1 won by replay, level 2 open after reload; no console errors');
})().catch(e => fail(e.stack || String(e)));

// Frame times of a busy level in the browser build and in the desktop build,
// measured in the same run and printed side by side:
//   node frames.js URL GAME GAME_DIR FRAME_WORK_SO RUNS
// Each run plays level 50 (the last level: time and gravity bubbles, bursts
// in waves; open from the start) through its stored replay at the phone
// class (480x320): it is started from the level select with real clicks and
// measured from "Replay of level l50 starts" to "Replay of level l50 fed to
// its end" (1422 steps, about 24 s of play; whether it was won is printed). The
// desktop game (GAME, under the X server of $DISPLAY, OpenAL's null output)
// and headless Chromium (SwiftShader) take turns.
//   desktop: per frame, the time between two presented frames minus the
//            frame hold's sleep (FRAME_WORK_SO, loaded into the game)
//   browser: per frame, the page's main-loop callback plus reading one
//            pixel back, which makes the software GPU finish the frame
// Both are update, drawing and presenting one frame. The part of it spent
// drawing the pixels is shown apart: the desktop's SDL_GL_SwapBuffers (Mesa's
// software renderer draws the frame there), the browser's pixel read (the
// GPU process's software renderer, SwiftShader, draws the frame then); the
// rest is the game's own work on the CPU (update, filling the layers, GL calls).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {spawn, execFileSync} = require('child_process');
const puppeteer = require('puppeteer-core');

const [url, game, gameDir, frameWork, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 2);
const LEVELS = [240, 175], L50 = [447, 260];  // the title's Levels, level 50's tile
const REPLAY = path.join(gameDir, 'replays/480x320/l50.zrpl');
const START = 'Replay of level l50 starts', END = 'Replay of level l50 fed to its end';
const WON = 'Level l50 solved';
const sleep = ms => new Promise(r => setTimeout(r, ms));
const nowNs = () => Number(process.hrtime.bigint());  // CLOCK_MONOTONIC

function fail(msg) {
  console.error('frames: ' + msg);
  process.exit(1);
}

// Frames as [work, drawing] pairs in ms: quantiles of the work and of the
// drawing part.
function stats(frames) {
  const q = (xs, p) => xs[Math.min(xs.length - 1, Math.floor(p * xs.length))];
  const work = frames.map(f => f[0]).sort((a, b) => a - b);
  const draw = frames.map(f => f[1]).sort((a, b) => a - b);
  const rest = frames.map(f => f[0] - f[1]).sort((a, b) => a - b);
  return {frames: work.length, median: q(work, 0.5), p90: q(work, 0.9),
          drawMedian: q(draw, 0.5), drawP90: q(draw, 0.9), restMedian: q(rest, 0.5)};
}

async function desktop() {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'zeppa-frames-'));
  const frameLog = path.join(data, 'frames.txt'), log = path.join(data, 'korvo.log');
  const child = spawn(game, ['--game-dir', gameDir, '--data-dir', data, '-iphone', '--replay', REPLAY], {
    stdio: 'ignore',
    env: Object.assign({}, process.env, {LD_PRELOAD: frameWork, ZEPPA_FRAME_LOG: frameLog,
                                         ALSOFT_DRIVERS: 'null'}),
  });
  const read = () => { try { return fs.readFileSync(log, 'utf8'); } catch (e) { return ''; } };
  const wait = async (text, seconds) => {
    const end = Date.now() + seconds * 1000;
    while (Date.now() < end) {
      if (read().includes(text)) return nowNs();
      if (child.exitCode !== null) fail(`the desktop game ended (status ${child.exitCode}):\n` + read());
      await sleep(20);
    }
    fail(`desktop: "${text}" not logged within ${seconds} s:\n` + read());
  };
  const click = async ([x, y]) => {
    execFileSync('xdotool', ['mousemove', String(x), String(y), 'mousedown', '1']);
    await sleep(150);
    execFileSync('xdotool', ['mouseup', '1']);
  };
  try {
    await wait('Entering main loop', 60);
    await sleep(1500);
    await click(LEVELS);
    await sleep(1500);
    await click(L50);
    const t0 = await wait(START, 30), t1 = await wait(END, 300);
    await sleep(500);
    const won = read().includes(WON);
    const works = [];
    for (const line of fs.readFileSync(frameLog, 'utf8').split('\n')) {
      const [end, work, swap] = line.split(' ').map(Number);
      if (end >= t0 && end <= t1) works.push([work / 1e6, swap / 1e6]);
    }
    return Object.assign(stats(works), {won});
  } finally {
    child.kill('SIGKILL');
    fs.rmSync(data, {recursive: true, force: true});
  }
}

async function browser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zeppa-frames-web-'));
  const b = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, userDataDir: profile,
    protocolTimeout: 600000,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--window-size=800,500'],
  });
  try {
    const page = await b.newPage();
    await page.setViewport({width: 800, height: 500});
    const open = async query => {
      await page.goto(url + query, {waitUntil: 'load'});
      // Per frame: the callback, then one pixel read back (inside the span).
      // Every 100 ms the log is looked at for the start and end lines.
      await page.evaluate((start, end, won) => {
        window.zeppaFrames = [];
        window.zeppaMarks = {};
        const pixel = new Uint8Array(4);
        let t = 0;
        const pre = Module.preMainLoop, post = Module.postMainLoop;
        Module.preMainLoop = () => { t = performance.now(); if (pre) return pre(); };
        Module.postMainLoop = () => {
          const drawn = performance.now();
          if (Module.ctx) Module.ctx.readPixels(0, 0, 1, 1, Module.ctx.RGBA, Module.ctx.UNSIGNED_BYTE, pixel);
          const now = performance.now();
          window.zeppaFrames.push([now, now - t, now - drawn]);
          if (post) post();
        };
        setInterval(() => {
          let l = '';
          try { l = Module.FS.readFile('/data/korvo.log', {encoding: 'utf8'}); } catch (e) { return; }
          for (const [k, text] of [['start', start], ['end', end], ['won', won], ['main', 'Entering main loop']])
            if (!window.zeppaMarks[k] && l.includes(text)) window.zeppaMarks[k] = performance.now();
        }, 100);
      }, START, END, WON);
    };
    const mark = async (k, seconds) => {
      await page.waitForFunction(k => window.zeppaMarks[k], {timeout: seconds * 1000, polling: 200}, k);
      return page.evaluate(k => window.zeppaMarks[k], k);
    };
    const click = async ([x, y]) => {
      const box = await page.evaluate(() => {
        const c = document.getElementById('canvas'), r = c.getBoundingClientRect();
        return {left: r.left, top: r.top, sx: r.width / c.width, sy: r.height / c.height};
      });
      await page.mouse.move(box.left + x * box.sx, box.top + y * box.sy);
      await page.mouse.down();
      await sleep(150);
      await page.mouse.up();
    };
    await open('');
    await mark('main', 300);
    await page.evaluate(bytes => Module.FS.writeFile('/data/l50.zrpl', new Uint8Array(bytes)),
                        Array.from(fs.readFileSync(REPLAY)));
    await page.evaluate(() => Module.zeppaPersist());
    await page.waitForFunction(() => !Module.zeppaSaving, {timeout: 30000});
    await open('?arg=--replay&arg=/data/l50.zrpl');
    await mark('main', 300);
    await sleep(1500);
    await click(LEVELS);
    await sleep(1500);
    await click(L50);
    const t0 = await mark('start', 60), t1 = await mark('end', 300);
    await sleep(500);
    const won = await page.evaluate(() => !!window.zeppaMarks.won);
    const frames = await page.evaluate(() => window.zeppaFrames);
    return Object.assign(stats(frames.filter(([end]) => end >= t0 && end <= t1).map(([, work, draw]) => [work, draw])), {won});
  } finally {
    await b.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

(async () => {
  const rows = [];
  for (let i = 1; i <= runs; i++) {
    for (const [name, measure] of [['desktop', desktop], ['browser', browser]]) {
      const s = await measure();
      const load = os.loadavg()[0].toFixed(1);
      rows.push(Object.assign({run: i, name, load}, s));
      console.log(`run ${i} ${name.padEnd(7)} frames ${String(s.frames).padStart(5)}  median ${s.median.toFixed(2)} ms` +
                  `  90th percentile ${s.p90.toFixed(2)} ms  (drawing the pixels: median ${s.drawMedian.toFixed(2)},` +
                  ` 90th ${s.drawP90.toFixed(2)})  ${s.won ? 'won' : 'not won'}  (load ${load})`);
    }
  }
  const mid = xs => {
    const s = xs.slice().sort((a, b) => a - b), h = s.length >> 1;
    return s.length % 2 ? s[h] : (s[h - 1] + s[h]) / 2;
  };
  const of = name => {
    const r = rows.filter(r => r.name === name);
    const m = {};
    for (const k of ['median', 'p90', 'drawMedian', 'drawP90', 'restMedian']) m[k] = mid(r.map(x => x[k]));
    return m;
  };
  const d = of('desktop'), w = of('browser');
  const f = v => v.toFixed(2).padStart(8);
  console.log('\nlevel l50 played by its replay, 480x320 class, ms per frame (median of the runs):');
  console.log('           work per frame        of it drawing the pixels');
  console.log('           median  90th pct.     median  90th pct.');
  console.log(`desktop  ${f(d.median)}  ${f(d.p90)}   ${f(d.drawMedian)}  ${f(d.drawP90)}`);
  console.log(`browser  ${f(w.median)}  ${f(w.p90)}   ${f(w.drawMedian)}  ${f(w.drawP90)}`);
  console.log(`browser / desktop: work median ${(w.median / d.median).toFixed(2)}, 90th percentile ` +
              `${(w.p90 / d.p90).toFixed(2)}; the rest of the work (median of work minus drawing) ` +
              `${w.restMedian.toFixed(2)} / ${d.restMedian.toFixed(2)} = ${(w.restMedian / d.restMedian).toFixed(2)}`);
})().catch(e => fail(e.stack || String(e)));

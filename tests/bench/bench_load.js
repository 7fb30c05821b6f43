// The bench's CPU while one browser watches a panel that changes at every
// update: starts `avistack-sim serve`, opens the page in Debian's Chromium,
// changes every token (and the fuel sim values) at 18 updates a second, and
// reads the server's CPU time from /proc over a window. Prints the share of a
// core, and how many pictures the page showed a second.
//   node bench_load.js --sim PATH/avistack-sim [--module PATH] [--seconds 20]
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const kUpdatesPerSecond = 18;
const kTick = 1;
const kMarkerBeacon = 354;

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : fallback;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// User and system CPU seconds of a process, from /proc/PID/stat.
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime and stime, in clock ticks
}

async function post(base, apiPath, body) {
  const response = await fetch(new URL(apiPath, base), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  await response.arrayBuffer();
}

async function main() {
  const sim = option('--sim');
  if (!sim) throw new Error('usage: node bench_load.js --sim PATH [--module PATH] [--seconds N]');
  const seconds = Number(option('--seconds', '20'));
  const args = option('--module') ? ['--module', option('--module')] : [];
  const server = spawn(sim, [...args, 'serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/\S+\//.exec(out);
      if (m) resolve(m[0]);
    });
    server.on('exit', () => reject(new Error(`the bench exited: ${out}`)));
  });
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'avistack-bench-load-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    viewport: { width: 1700, height: 1300 },
  });
  try {
    const page = await context.newPage();
    await page.goto(base);
    await page.waitForSelector('body[data-ready="1"]');
    const panel = await (await fetch(new URL('/api/panel', base))).json();
    // Every radio on, so that every gauge has something to change.
    const switches = {};
    for (const name of [
      'SW_COM1_ON',
      'SW_NAV1_ON',
      'SW_COM2_ON',
      'SW_NAV2_ON',
      'SW_ADF_ON',
      'SW_DME_ON',
      'SW_XPNDR_ON',
    ])
      switches[name] = 1;
    await post(base, '/api/vars', switches);

    let frame = 0,
      feeding = true;
    const feed = (async () => {
      const started = Date.now();
      while (feeding) {
        ++frame;
        const tokens = {};
        for (const t of panel.tokens) {
          if (t.id === kTick) continue; // the tick runs on its own
          const n = frame * 7 + t.id;
          if (t.id === kMarkerBeacon)
            tokens[t.id] = frame % 4; // none, outer, middle, inner
          else
            tokens[t.id] =
              t.kind === 'bcd'
                ? ((n % 10) << 12) |
                  ((Math.floor(n / 10) % 10) << 8) |
                  ((Math.floor(n / 3) % 10) << 4) |
                  (n % 7)
                : (n % 30000) / 100;
        }
        await post(base, '/api/tokens', tokens);
        await post(base, '/api/sim', {
          'GPS IS ACTIVE WAY POINT': 1,
          'GPS GROUND SPEED': 100 + (frame % 50),
          'GPS WP DISTANCE': 20000 + frame * 37,
        });
        await sleep(Math.max(0, started + (frame * 1000) / kUpdatesPerSecond - Date.now()));
      }
    })();
    await sleep(3000);
    // Counts the pictures each placement shows from now on.
    const count = () => page.evaluate(() => window.shownCounts);
    await page.evaluate(() => {
      const figures = [...document.querySelectorAll('figure.gauge')];
      window.shownCounts = figures.map(() => 0);
      const observer = new MutationObserver((changes) => {
        for (const c of changes) ++window.shownCounts[figures.indexOf(c.target)];
      });
      for (const f of figures) observer.observe(f, { attributes: true, attributeFilter: ['data-frame'] });
    });
    const cpuBefore = cpuSeconds(server.pid),
      wallBefore = Date.now();
    await sleep(seconds * 1000);
    const cpu = cpuSeconds(server.pid) - cpuBefore,
      wall = (Date.now() - wallBefore) / 1000;
    const shown = await count();
    feeding = false;
    await feed;
    const perSecond = shown.map((n) => (n / wall).toFixed(1));
    console.log(`bench CPU: ${((100 * cpu) / wall).toFixed(1)} % of a core over ${wall.toFixed(1)} s`);
    console.log(`pictures shown a second, by placement: ${perSecond.join(' ')}`);
  } finally {
    await context.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
    server.kill('SIGTERM');
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

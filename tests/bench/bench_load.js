// The bench's CPU while one browser watches a panel that changes at every
// update: starts `avistack-sim serve`, opens the page in Debian's Chromium,
// changes every token (and the fuel sim values) at 18 updates a second, and
// reads from /proc the CPU time of every process of the bench over a window:
// the server, its descendants (a Wine child and what it starts) and the
// wineserver of the Wine prefix it uses. Prints the share of a core, how many
// pictures the page showed a second, and the times the page waited for its
// answers (/api/frames, or /api/frame/N.png?since= from a page that asks
// for each placement alone, and /api/state), median and 95th
// percentile.
//   [WINEPREFIX=DIR] node bench_load.js --sim PATH/avistack-sim [--module PATH] [--seconds 20]
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { option, startBench, statFields, cpuSeconds } = require('./measure');

const kUpdatesPerSecond = 18;
const kTick = 1;
const kMarkerBeacon = 354;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function livePids() {
  return fs.readdirSync('/proc').filter((name) => /^[0-9]+$/.test(name));
}

// Wine's server for a prefix works in a folder named after the prefix's
// device and inode numbers.
function wineserverFolder(prefix) {
  try {
    const st = fs.statSync(prefix, { bigint: true });
    return `server-${st.dev.toString(16)}-${st.ino.toString(16)}`;
  } catch {
    return null;
  }
}

// The bench's processes: the server, its descendants, the processes in the
// groups of those, the Wine services of each prefix named (Windows programs
// that leave the child's family and group, but keep its WINEPREFIX), and the
// wineserver of each prefix named.
function benchPids(serverPid, prefixes) {
  const parent = new Map(),
    group = new Map();
  for (const pid of livePids()) {
    const fields = statFields(pid);
    if (!fields) continue;
    parent.set(pid, fields[1]);
    group.set(pid, fields[2]);
  }
  const family = (root) => {
    const found = new Set([String(root)]);
    for (let grew = true; grew;) {
      grew = false;
      for (const [pid, ppid] of parent)
        if (!found.has(pid) && found.has(ppid)) (found.add(pid), (grew = true));
    }
    return found;
  };
  const ours = family(serverPid);
  // This script and the browser share the server's group and environment.
  const measuring = family(process.pid);
  const shared = new Set([group.get(String(serverPid)), group.get(String(process.pid))]);
  const groups = new Set([...ours].map((pid) => group.get(pid)).filter((pgid) => !shared.has(pgid)));
  for (const [pid, pgid] of group) if (groups.has(pgid)) ours.add(pid);
  const folders = prefixes.map(wineserverFolder).filter(Boolean);
  const settings = prefixes.map((prefix) => `WINEPREFIX=${prefix}`);
  // A Wine process's command names a Windows program.
  const inPrefix = (pid) =>
    !measuring.has(pid) &&
    /\.exe$/i.test(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]) &&
    fs
      .readFileSync(`/proc/${pid}/environ`, 'utf8')
      .split('\0')
      .some((v) => settings.includes(v));
  for (const pid of parent.keys()) {
    try {
      if (fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('wineserver')) {
        if (folders.includes(path.basename(fs.readlinkSync(`/proc/${pid}/cwd`)))) ours.add(pid);
      } else if (inPrefix(pid)) {
        ours.add(pid);
      }
    } catch {
      // gone, or not ours to read
    }
  }
  return ours;
}

// The CPU seconds of each process named that is still alive.
function cpuOf(pids) {
  return new Map([...pids].map((pid) => [pid, cpuSeconds(pid)]).filter(([, s]) => s !== null));
}

// The CPU seconds spent between two readings by each command, of the
// processes alive at the second (a process that ended in between is not
// counted).
function cpuSpent(before, after) {
  const byCommand = new Map();
  for (const [pid, s] of after) {
    let command = '?';
    try {
      command = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    } catch {
      // gone since
    }
    byCommand.set(command, (byCommand.get(command) || 0) + s - (before.get(pid) || 0));
  }
  return byCommand;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] : NaN;
}

function waits(name, values) {
  const ms = (v) => v.toFixed(1);
  return `${name}: median ${ms(percentile(values, 50))} ms, p95 ${ms(percentile(values, 95))} ms over ${values.length}`;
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
  const { server, base } = await startBench(sim, args);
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
      // A picture counts when its number changes, not when the same is set again.
      const observer = new MutationObserver((changes) => {
        for (const c of changes)
          if (c.oldValue !== c.target.dataset.frame) ++window.shownCounts[figures.indexOf(c.target)];
      });
      for (const f of figures)
        observer.observe(f, { attributes: true, attributeFilter: ['data-frame'], attributeOldValue: true });
    });
    // How long each answer took, as the page saw it.
    await page.evaluate(() => {
      window.answerWaits = { frames: [], state: [] };
      performance.setResourceTimingBufferSize(1e6);
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) {
          const url = new URL(e.name);
          // The answers that bring pictures: /api/frames, or one placement's
          // /api/frame/N.png?since= from a page that asks for each alone.
          if (
            url.pathname === '/api/frames' ||
            (url.pathname.startsWith('/api/frame/') && url.searchParams.has('since'))
          )
            window.answerWaits.frames.push(e.duration);
          else if (url.pathname === '/api/state') window.answerWaits.state.push(e.duration);
        }
      }).observe({ type: 'resource' });
    });
    // A prefix of the bench's own keeps other Wine programs out of the count.
    const wineHome = process.env.WINEPREFIX || path.join(os.homedir(), '.wine');
    const prefixes = [wineHome, `${wineHome}64`];
    const pidsBefore = benchPids(server.pid, prefixes);
    const cpuBefore = cpuOf(pidsBefore),
      wallBefore = Date.now();
    await sleep(seconds * 1000);
    const pidsAfter = benchPids(server.pid, prefixes);
    const byCommand = cpuSpent(cpuBefore, cpuOf(pidsAfter)),
      wall = (Date.now() - wallBefore) / 1000;
    const cpu = [...byCommand.values()].reduce((a, b) => a + b, 0);
    const share = (s) => ((100 * s) / wall).toFixed(1);
    const shown = await count();
    const answered = await page.evaluate(() => window.answerWaits);
    feeding = false;
    await feed;
    const perSecond = shown.map((n) => (n / wall).toFixed(1));
    console.log(
      `bench CPU: ${share(cpu)} % of a core over ${wall.toFixed(1)} s, ${pidsAfter.size} processes (` +
        [...byCommand]
          .sort((a, b) => b[1] - a[1])
          .map(([command, s]) => `${command} ${share(s)}`)
          .join(', ') +
        ')',
    );
    console.log(`pictures shown a second, by placement: ${perSecond.join(' ')}`);
    console.log(waits('picture answers (/api/frames, or /api/frame?since=) waits', answered.frames));
    console.log(waits('/api/state waits', answered.state));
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

// The panel bench in a real browser: starts `avistack-sim serve` on a free
// port, drives the page in Debian's Chromium through Playwright, and stops
// the server, which must then exit cleanly.
//   node bench_test.js --sim PATH/avistack-sim [--module PATH/libavistack.so]
//   node bench_test.js --sim PATH/avistack-sim --module PATH/avistack.dll --windows-sim PATH/avistack-sim.exe
// With a DLL the bench runs it in the Windows host under Wine, and the same
// cases run against it; --windows-sim is the host that replays recordings.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

function option(name) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : undefined;
}

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  return null;
}

// The module is the Windows DLL, run by the Windows host under Wine.
const windowsBuild = () => /\.dll$/i.test(option('--module') || '');

// The host's failure keys.
const FAIL_ADF = 5,
  FAIL_COM1 = 9,
  FAIL_NAV1 = 14,
  FAIL_NAV2 = 15,
  FAIL_TRANSPONDER = 17,
  FAIL_ELECTRICAL_PANELS = 20;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls check() until it returns a truthy value; fails naming what was awaited.
async function waitFor(what, check, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what} (last: ${last})`);
    await sleep(50);
  }
}

let bench, baseUrl, context, page, userDataDir;
const pageErrors = [];

// Starts `avistack-sim [--module M] GLOBAL... serve --port 0` and waits for
// the address it prints.
async function startBench(globalArgs = [], { module = true } = {}) {
  const sim = option('--sim');
  assert.ok(sim, 'usage: node bench_test.js --sim PATH [--module PATH]');
  const args = [];
  if (module && option('--module')) args.push('--module', option('--module'));
  args.push(...globalArgs, 'serve', '--port', '0');
  const b = { output: '' };
  b.process = spawn(sim, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  b.exit = new Promise((resolve) => b.process.on('exit', (code, signal) => resolve({ code, signal })));
  b.process.stderr.on('data', (d) => {
    b.output += d;
  });
  b.url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the bench did not start: ${b.output}`)), 60000);
    b.process.stdout.on('data', (d) => {
      b.output += d;
      const m = /http:\/\/\S+\//.exec(b.output);
      if (m) {
        clearTimeout(timer);
        resolve(m[0]);
      }
    });
    b.process.on('exit', () => reject(new Error(`the bench exited at start: ${b.output}`)));
  });
  return b;
}

// SIGTERM, after which the bench must say it stopped and exit with 0.
async function stopBench(b) {
  if (b.process.exitCode !== null) assert.fail(`the bench exited early: ${b.output}`);
  b.process.kill('SIGTERM');
  const { code, signal } = await b.exit;
  assert.equal(code, 0, `the bench did not stop cleanly (signal ${signal}): ${b.output}`);
  assert.match(b.output, /the bench has stopped/);
}

async function openPage(url) {
  const p = await context.newPage();
  p.on('pageerror', (error) => pageErrors.push(error.message));
  await p.goto(url);
  await p.waitForSelector('body[data-ready="1"]');
  return p;
}

async function api(method, apiPath, body) {
  const options = { method, headers: {} };
  if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.body = typeof body === 'string' ? body : JSON.stringify(body);
  }
  const response = await fetch(new URL(apiPath, baseUrl), options);
  const text = await response.text();
  let data = null;
  try {
    data = JSON.parse(text);
  } catch {
    data = text;
  }
  return { status: response.status, data };
}

async function state() {
  const { status, data } = await api('GET', '/api/state');
  assert.equal(status, 200);
  return data;
}

// The placement of a gauge on the page.
function gauge(name) {
  return page.locator(`figure.gauge[data-gauge="${name}"]`).first();
}

// A checksum of a rectangle of face pixels of the picture the page shows.
function facePixels(name, x, y, w, h) {
  return page.evaluate(
    ([gaugeName, rx, ry, rw, rh]) => {
      const img = document.querySelector(`figure.gauge[data-gauge="${gaugeName}"] canvas.face`);
      if (!img || !img.closest('figure').dataset.frame) return null;
      const canvas = document.createElement('canvas');
      canvas.width = rw;
      canvas.height = rh;
      const g = canvas.getContext('2d');
      g.drawImage(img, rx, ry, rw, rh, 0, 0, rw, rh);
      const data = g.getImageData(0, 0, rw, rh).data;
      let sum = 0;
      for (let i = 0; i < data.length; i++) sum = (sum * 31 + data[i]) >>> 0;
      return sum;
    },
    [name, x, y, w, h],
  );
}

// Waits until the page shows the same pixels of a face area twice in a row
// 150 ms apart, and returns them.
async function steadyPixels(name, area) {
  let settled;
  await waitFor(`a steady picture of ${name}`, async () => {
    const a = await facePixels(name, ...area);
    await sleep(150);
    settled = await facePixels(name, ...area);
    return a !== null && a === settled;
  });
  return settled;
}

// Whether the page shows other pixels in a face area than before (a picture
// still loading does not count).
async function changedFrom(name, area, before) {
  const now = await facePixels(name, ...area);
  return now !== null && now !== before;
}

// Screen coordinates of a face pixel of a gauge, however the page scales it.
async function screenPoint(name, x, y) {
  const img = gauge(name).locator('canvas.face');
  await waitFor(`a picture of ${name}`, () => gauge(name).getAttribute('data-frame'));
  await img.scrollIntoViewIfNeeded();
  const box = await img.boundingBox();
  const size = await img.evaluate((e) => [e.width, e.height]);
  return { x: box.x + ((x + 0.5) * box.width) / size[0], y: box.y + ((y + 0.5) * box.height) / size[1] };
}

// The thin vertical strokes of a gauge's face (at most three face pixels
// wide, eight high, bright on dark) that the screen no longer shows where the
// page draws the face scaled: each must keep a quarter of its contrast.
// Returns [strokes found, strokes lost].
async function thinStrokesLost(name) {
  const face = gauge(name).locator('canvas.face');
  const box = await face.boundingBox();
  const shot = await page.screenshot({ clip: box });
  return page.evaluate(
    async ([gaugeName, png]) => {
      const img = document.querySelector(`figure.gauge[data-gauge="${gaugeName}"] canvas.face`);
      const faceData = img.getContext('2d').getImageData(0, 0, img.width, img.height).data;
      const picture = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob());
      const screen = new OffscreenCanvas(picture.width, picture.height);
      screen.getContext('2d').drawImage(picture, 0, 0);
      const screenData = screen.getContext('2d').getImageData(0, 0, picture.width, picture.height).data;
      const lum = (data, width, x, y) => {
        const i = 4 * (y * width + x);
        return 0.3 * data[i] + 0.59 * data[i + 1] + 0.11 * data[i + 2];
      };
      const f = (x, y) => lum(faceData, img.width, x, y);
      const sx = picture.width / img.width,
        sy = picture.height / img.height;
      const found = [],
        lost = [];
      for (let x = 2; x < img.width - 2; x++) {
        let run = 0;
        for (let y = 0; y <= img.height; y++) {
          const stroke = y < img.height && f(x, y) - Math.max(f(x - 2, y), f(x + 2, y)) >= 100;
          if (stroke) {
            run++;
            continue;
          }
          if (run >= 8)
            found.push({ x, y: y - run / 2, contrast: f(x, y - run / 2) - f(x - 2, y - run / 2) });
          run = 0;
        }
      }
      for (const s of found) {
        const cx = Math.floor((s.x + 0.5) * sx),
          cy = Math.floor(s.y * sy);
        const gap = Math.ceil(2 * sx) + 1;
        let bright = 0;
        for (let dx = -1; dx <= 1; dx++)
          bright = Math.max(bright, lum(screenData, picture.width, cx + dx, cy));
        const dark = Math.min(
          lum(screenData, picture.width, cx - gap, cy),
          lum(screenData, picture.width, cx + gap, cy),
        );
        if (bright - dark < s.contrast / 4) lost.push(`${s.x},${Math.round(s.y)}`);
      }
      return [found.length, lost];
    },
    [name, shot.toString('base64')],
  );
}

before(async () => {
  bench = await startBench();
  baseUrl = bench.url;
  const executablePath = findOnPath('chromium');
  assert.ok(executablePath, 'chromium is not on PATH (tools/ensure-deps.sh installs it)');
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'avistack-bench-chromium-'));
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath,
    headless: true,
    args: [
      '--headless',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: 1700, height: 1300 },
  });
  page = await openPage(baseUrl);
});

after(async () => {
  if (context) await context.close();
  if (userDataDir) fs.rmSync(userDataDir, { recursive: true, force: true });
  if (bench) await stopBench(bench);
  assert.deepEqual(pageErrors, [], 'the page ran without errors');
});

test('the page shows the transponder as the host draws it', async () => {
  const figure = gauge('RadioTrans');
  await waitFor('a transponder picture', () => figure.getAttribute('data-frame'));
  const size = await figure.locator('canvas.face').evaluate((img) => [img.width, img.height]);
  assert.deepEqual(size, [887, 220]);
  const { data } = await api('GET', '/api/panel');
  const names = data.placements.map((p) => p.gauge);
  const digital = data.gauges.indexOf('RadioCom1Nav1');
  const tableWithDigitalFirst = data.gauges.filter((name) => name !== 'RadioCom1Nav1');
  tableWithDigitalFirst.splice(tableWithDigitalFirst.indexOf('RadioCom1Nav1_1'), 0, data.gauges[digital]);
  assert.deepEqual(
    names,
    tableWithDigitalFirst,
    'every gauge of the module is placed once, in table order with the digital COM1/NAV1 unit before the drums',
  );
  assert.equal(await page.locator('figure.gauge').count(), names.length);
});

// The page draws the rectangles that changed over the picture it shows: after
// many changes every placement's canvas holds the very pixels of its whole PNG.
test('pictures built from changed rectangles equal the whole pictures', async () => {
  await api('POST', '/api/run', { paused: true });
  const { data: panel } = await api('GET', '/api/panel');
  for (let round = 0; round < 12; ++round) {
    await api('POST', '/api/tokens', {
      38: (round * 0x111) & 0x7777,
      23: 0x1800 + round * 0x11,
      16: 0x200 + round,
    });
    await api('POST', '/api/vars', { SW_COM1_ON: round % 3 ? 1 : 0, SW_ADF_ON: 1 });
    await api('POST', '/api/step', { count: 1 + (round % 2) });
    const frames = (await state()).frames;
    await waitFor(`the pictures of round ${round}`, () =>
      page.evaluate(
        (wanted) =>
          [...document.querySelectorAll('figure.gauge')].every(
            (f, i) => Number(f.dataset.frame) === wanted[i],
          ),
        frames,
      ),
    );
  }
  const differing = await page.evaluate(async (count) => {
    const differ = [];
    for (let i = 0; i < count; ++i) {
      const canvas = document.querySelector(`figure.gauge[data-placement="${i}"] canvas.face`);
      const whole = await createImageBitmap(await (await fetch(`/api/frame/${i}.png`)).blob());
      const reference = document.createElement('canvas');
      reference.width = whole.width;
      reference.height = whole.height;
      reference.getContext('2d').drawImage(whole, 0, 0);
      const a = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const b = reference.getContext('2d').getImageData(0, 0, whole.width, whole.height).data;
      if (a.length !== b.length || a.some((v, k) => v !== b[k])) differ.push(i);
    }
    return differ;
  }, panel.placements.length);
  assert.deepEqual(differing, []);
  await api('POST', '/api/run', { paused: false });
});

test('the mode selector turns the transponder knob', async () => {
  await page.check('input[data-var="SW_TRANS_POS"][value="0"]');
  await waitFor('SW_TRANS_POS 0', async () => (await state()).vars.SW_TRANS_POS === 0);
  const knobArea = [0, 0, 133, 148];
  const off = await steadyPixels('RadioTrans', knobArea);
  await page.check('input[data-var="SW_TRANS_POS"][value="3"]');
  await waitFor('SW_TRANS_POS 3 in the host', async () => (await state()).vars.SW_TRANS_POS === 3);
  await waitFor('the knob to turn', () => changedFrom('RadioTrans', knobArea, off));
  await page.check('input[data-var="SW_TRANS_POS"][value="0"]');
  await waitFor('the knob back at OFF', async () => (await facePixels('RadioTrans', ...knobArea)) === off);
});

test('hovering the transponder shows its tooltip and cursor', async () => {
  const p = await screenPoint('RadioTrans', 600, 110);
  await page.mouse.move(p.x, p.y);
  await page.mouse.move(p.x + 3, p.y + 2);
  const tip = page.locator('#tooltip');
  await waitFor('the tooltip', () => tip.isVisible());
  assert.equal(await tip.textContent(), 'Transponder');
  assert.equal(await gauge('RadioTrans').locator('canvas.face').getAttribute('data-cursor'), '-1');
  await page.mouse.move(5, 5);
  await waitFor('the tooltip to go', async () => !(await tip.isVisible()));
});

test('sim values go to the host as its words', async () => {
  const cases = [
    { input: '#value-squawk', text: '7700', tokens: { 38: 0x7700 } },
    { input: '#value-com1', text: '118.95', tokens: { 23: 0x1895 } },
    { input: '#value-nav2', text: '108.05', tokens: { 27: 0x0805 } },
    { input: '#value-adf', text: '1250.5', tokens: { 16: 0x250, 18: 0x105 } },
    { input: '#value-adf', text: '350', tokens: { 16: 0x350, 18: 0 } },
    { input: '#value-dme1-distance', text: '12.5', tokens: { 31: 12.5 } },
    { input: '#value-fuel-flow', text: '-3', tokens: { 137: -3 } },
  ];
  for (const c of cases) {
    await page.fill(c.input, c.text);
    await page.press(c.input, 'Enter');
    await waitFor(`${c.input} = ${c.text}`, async () => {
      const tokens = (await state()).tokens;
      return Object.entries(c.tokens).every(([id, v]) => tokens[id] === v);
    });
  }
  await page.selectOption('#value-marker', '2');
  await waitFor('marker 2', async () => (await state()).tokens['354'] === 2);
  await page.selectOption('#value-marker', '0');
  // The transponder's drums show the new code.
  const drums = [335, 40, 463, 36];
  const before = await steadyPixels('RadioTrans', drums);
  await page.fill('#value-squawk', '1200');
  await page.press('#value-squawk', 'Enter');
  await waitFor('the code drums to turn', () => changedFrom('RadioTrans', drums, before));
  await page.fill('#value-squawk', '7700');
  await page.press('#value-squawk', 'Enter');
  await waitFor('the code drums back', async () => (await facePixels('RadioTrans', ...drums)) === before);
  // The inputs read the host's words back in their units.
  await page.fill('#value-squawk', '12');
  await page.press('#value-squawk', 'Escape');
  await waitFor(
    'the squawk input to read the host',
    async () => (await page.inputValue('#value-squawk')) === '7700',
  );
});

test('values the host cannot take are refused on the page', async () => {
  const cases = [
    { input: '#value-squawk', text: '7790', message: /four digits from 0 to 7/ },
    { input: '#value-com1', text: '99.5', message: /from 100\.00 to 199\.99 MHz/ },
    {
      input: '#value-com1',
      text: '135.975',
      message: /from 100\.00 to 199\.99 MHz, with at most two decimals, not "135\.975"/,
    },
    {
      input: '#value-adf',
      text: '350.55',
      message: /from 0 to 9999\.9 kHz, with at most one decimal, not "350\.55"/,
    },
    { input: '#value-adf', text: 'abc', message: /from 0 to 9999\.9 kHz/ },
    { input: '#value-fuel-quantity', text: '12,5', message: /a number/ },
  ];
  const tokensBefore = (await state()).tokens;
  for (const c of cases) {
    await page.fill(c.input, c.text);
    await page.press(c.input, 'Enter');
    const error = page.locator(`${c.input} ~ .error`);
    await waitFor(`the message for ${c.input} "${c.text}"`, async () =>
      c.message.test(await error.textContent()),
    );
    assert.ok(await page.locator('#message').isVisible());
  }
  const tokensAfter = (await state()).tokens;
  for (const id of ['38', '23', '16', '18', '386'])
    assert.equal(tokensAfter[id], tokensBefore[id], `token ${id}`);
  // Leaving the inputs as they were.
  await page.fill('#value-squawk', '7700');
  await page.press('#value-squawk', 'Enter');
  await page.fill('#value-com1', '118.95');
  await page.press('#value-com1', 'Enter');
  await page.fill('#value-adf', '1250.5');
  await page.press('#value-adf', 'Enter');
  await page.fill('#value-fuel-quantity', '0');
  await page.press('#value-fuel-quantity', 'Enter');
});

test('bad API requests get a 400 that names the fault', async () => {
  const cases = [
    ['POST', '/api/tokens', { 38: 1.5 }, 400, /token 38 .* takes a 32-bit word/],
    ['POST', '/api/tokens', { 9999: 1 }, 400, /unknown token "9999"/],
    ['POST', '/api/vars', '{"SW_COM1_ON": ', 400, /not valid JSON/],
    ['POST', '/api/vars', { SW_COM1_ON: 'on' }, 400, /SW_COM1_ON must be a number/],
    ['POST', '/api/press', { placement: 0, x: 5000, y: 1 }, 400, /lies outside the RadioTrans face/],
    ['POST', '/api/press', { placement: 99, x: 1, y: 1 }, 400, /"placement" must be a whole number from 0/],
    ['POST', '/api/run', { speed: 0 }, 400, /"speed" must lie from 0\.1 to 10/],
    ['GET', '/api/hover?placement=0&x=ten&y=1', undefined, 400, /x must be a whole number/],
    ['GET', '/api/frame/99.png', undefined, 400, /no frame "99.png"/],
    ['GET', '/api/vars', undefined, 405, /use POST for \/api\/vars/],
    ['GET', '/api/nothing', undefined, 404, /no such API/],
    ['GET', '/../../etc/passwd', undefined, 404, /no such page/],
  ];
  for (const [method, apiPath, body, status, message] of cases) {
    const r = await api(method, apiPath, body);
    assert.equal(r.status, status, `${method} ${apiPath}: ${JSON.stringify(r.data)}`);
    assert.match(r.data.error, message, `${method} ${apiPath}`);
  }
  // The bench still runs.
  const u = (await state()).update;
  await waitFor('the bench to go on updating', async () => (await state()).update > u);
});

test('pause, single step and speed', async () => {
  await page.click('#pause');
  await waitFor('the bench to pause', async () => (await state()).paused);
  const u = (await state()).update;
  await sleep(300);
  assert.equal((await state()).update, u, 'no update while paused');
  await waitFor('the step button', () => page.isEnabled('#step'));
  await page.click('#step');
  await waitFor('one step', async () => (await state()).update === u + 1);
  await page.click('#step');
  await waitFor('another step', async () => (await state()).update === u + 2);
  await page.selectOption('#speed', '4');
  await waitFor('speed 4', async () => (await state()).speed === 4);
  await page.click('#pause');
  await waitFor('the bench to run again', async () => !(await state()).paused);
  const t0 = Date.now(),
    u0 = (await state()).update;
  await sleep(1000);
  const rate = ((await state()).update - u0) / ((Date.now() - t0) / 1000);
  assert.ok(rate > 27, `about 72 updates a second at 4x, well above 18, saw ${rate.toFixed(1)}`);
  await page.selectOption('#speed', '1');
  await waitFor('speed 1', async () => (await state()).speed === 1);
});

test('night lighting dims the panel and failures reach the host', async () => {
  const face = [300, 150, 60, 40];
  const day = await steadyPixels('RadioTrans', face);
  await page.check('#night');
  await waitFor('night in the host', async () => (await state()).night);
  await waitFor('the dimmed face', () => changedFrom('RadioTrans', face, day));
  await page.uncheck('#night');
  await waitFor('day again', async () => (await facePixels('RadioTrans', ...face)) === day);

  await page.check('#fail-17');
  await page.check('#fail-20');
  await waitFor('failures 17 and 20', async () => JSON.stringify((await state()).failures) === '[17,20]');
  await page.uncheck('#fail-17');
  await page.uncheck('#fail-20');
  await waitFor('no failures', async () => (await state()).failures.length === 0);

  // Each failure says what it does, from the failure lists the host walks:
  // a key listed only with no action does nothing, and says so.
  const keys = (await api('GET', '/api/panel')).data.failure_keys;
  const listing = (key) => keys.find((k) => k.key === key).gauges.map((g) => g.gauge);
  assert.ok(listing(FAIL_NAV2).length >= 2, `both NAV drums list key ${FAIL_NAV2}: ${listing(FAIL_NAV2)}`);
  for (const [key, effect] of [
    [FAIL_ADF, /^no effect$/],
    [FAIL_COM1, /^no effect$/],
    [FAIL_NAV1, /^no effect$/],
    [FAIL_NAV2, /^no effect$/],
    [FAIL_TRANSPONDER, /^RadioTrans: no draw$/],
    [FAIL_ELECTRICAL_PANELS, /FuelFlow: no draw.*RadioAudio: zero.*RadioTrans: freeze, no draw/],
  ])
    assert.match(await page.textContent(`#fail-${key} ~ .effect`), effect, `failure ${key}`);
});

test('the power switches on the page write their panel variables', async () => {
  for (const name of [
    'SW_COM1_ON',
    'SW_NAV1_ON',
    'SW_COM2_ON',
    'SW_NAV2_ON',
    'SW_DME_ON',
    'SW_DME_SWAP',
    'SW_ADF_ON',
  ]) {
    const box = page.locator(`#var-${name}`);
    const was = (await state()).vars[name];
    await box.setChecked(!(await box.isChecked()));
    await waitFor(`${name} to change`, async () => (await state()).vars[name] !== was);
    await box.setChecked(!(await box.isChecked()));
    await waitFor(`${name} back`, async () => (await state()).vars[name] === (was === undefined ? 0 : was));
  }
});

test('five STEP clicks bring the fuel computer lamp round', async () => {
  const lamps = [94, 261, 216, 35];
  const first = await steadyPixels('FuelFlow', lamps);
  const step = await screenPoint('FuelFlow', 125, 342);
  let last = first;
  const seen = [first];
  for (let i = 1; i <= 5; i++) {
    await page.mouse.click(step.x, step.y);
    // The lamp moves on once per click; null is a picture still loading.
    await waitFor(`lamp ${i % 5}`, async () => {
      const now = await facePixels('FuelFlow', ...lamps);
      if (now === null || now === last) return false;
      last = now;
      return true;
    });
    seen.push(last);
  }
  assert.equal(new Set(seen.slice(0, 5)).size, 5, `each function lights its own lamp: ${seen}`);
  assert.equal(last, first, `the fifth click comes back to USD: ${seen}`);
});

test('the STEP button shows the hand cursor', async () => {
  const p = await screenPoint('FuelFlow', 125, 342);
  await page.mouse.move(p.x, p.y);
  await page.mouse.move(p.x + 1, p.y + 1);
  const img = gauge('FuelFlow').locator('canvas.face');
  await waitFor('the hand cursor', async () => (await img.getAttribute('data-cursor')) === '5');
  assert.equal(await img.evaluate((e) => e.style.cursor), 'pointer');
  assert.ok(!(await page.locator('#tooltip').isVisible()), 'the button has no tooltip');
  await page.mouse.move(5, 5);
});

test('a power switch takes the COM digits off their drums and brings them back', async () => {
  const com = [41, 52, 295, 75],
    nav = [482, 52, 296, 75];
  await page.check('#var-SW_COM2_ON');
  await waitFor('SW_COM2_ON 1', async () => (await state()).vars.SW_COM2_ON === 1);
  const lit = await steadyPixels('RadioCom2Nav2', com);
  const navLit = await steadyPixels('RadioCom2Nav2', nav);
  await page.uncheck('#var-SW_COM2_ON');
  await waitFor('the COM2 digits to go', () => changedFrom('RadioCom2Nav2', com, lit));
  assert.equal(await facePixels('RadioCom2Nav2', ...nav), navLit, 'the NAV2 digits stay');
  await page.check('#var-SW_COM2_ON');
  await waitFor('the COM2 digits back', async () => (await facePixels('RadioCom2Nav2', ...com)) === lit);
});

test('holding an ADF digit makes it count until the button comes up', async () => {
  await page.fill('#value-adf', '350');
  await page.press('#value-adf', 'Enter');
  await waitFor('ADF 350.0', async () => (await state()).tokens['16'] === 0x350);
  const unitsUp = (events) => events.filter((e) => e.kind === 'key' && e.id === 65650);
  const before = (await state()).events.map((e) => e.seq);
  const display = [120, 25, 120, 40];
  const shown = await steadyPixels('RadioAdf', display);
  const p = await screenPoint('RadioAdf', 194, 20); // units, up
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await waitFor('three repeats while held', async () => {
    const s = await state();
    return s.holding && unitsUp(s.events).filter((e) => !before.includes(e.seq)).length >= 4;
  });
  await page.mouse.up();
  await waitFor('the button up', async () => !(await state()).holding);
  const s = await state();
  const count = unitsUp(s.events).filter((e) => !before.includes(e.seq)).length;
  assert.equal(s.tokens['16'], 0x350 + (count % 10), `the units stepped once per event (${count} events)`);
  await sleep(400);
  const later = await state();
  assert.equal(
    unitsUp(later.events).filter((e) => !before.includes(e.seq)).length,
    count,
    'no event after release',
  );
  assert.equal(later.tokens['16'], s.tokens['16']);
  await waitFor('the ADF display to show it', () => changedFrom('RadioAdf', display, shown));
  assert.match(await page.inputValue('#value-adf'), /^03[5-9]\d\.0$/);
});

test('the ADF areas show up and down arrows', async () => {
  const img = gauge('RadioAdf').locator('canvas.face');
  for (const [y, cursor, css] of [
    [20, '1', /n-resize/],
    [50, '2', /s-resize/],
  ]) {
    const p = await screenPoint('RadioAdf', 194, y);
    await page.mouse.move(p.x, p.y);
    await page.mouse.move(p.x + 1, p.y);
    await waitFor(`cursor ${cursor}`, async () => (await img.getAttribute('data-cursor')) === cursor);
    assert.match(await img.evaluate((e) => e.style.cursor), css);
    assert.equal(await page.locator('#tooltip').textContent(), 'ADF frequency');
  }
  await page.mouse.move(5, 5);
});

test('hovering a marker lamp shows its tooltip', async () => {
  const tip = page.locator('#tooltip');
  for (const [x, text] of [
    [60, 'Outer marker'],
    [105, 'Middle marker'],
    [150, 'Inner marker'],
  ]) {
    const p = await screenPoint('RadioAudio', x, 30);
    await page.mouse.move(p.x, p.y);
    await page.mouse.move(p.x + 1, p.y + 1);
    await waitFor(
      `the tooltip "${text}"`,
      async () => (await tip.isVisible()) && (await tip.textContent()) === text,
    );
  }
  const p = await screenPoint('RadioAudio', 400, 120);
  await page.mouse.move(p.x, p.y);
  await page.mouse.move(p.x + 1, p.y + 1);
  await waitFor('no tooltip away from the lamps', async () => !(await tip.isVisible()));
  await page.mouse.move(5, 5);
});

test('a panel configuration lays the window out, scaled, and the mouse still finds its areas', async () => {
  const cfg = path.join(userDataDir, 'bench-panel.cfg');
  fs.writeFileSync(
    cfg,
    [
      '[Window Titles]',
      'Window00=Bench test',
      '',
      '[Window00]',
      'size_mm=1200,700',
      'gauge00=avistack!RadioTrans, 0, 0, 600',
      'gauge01=clocks!Clock, 650, 0, 300, 150',
      'gauge02=avistack!FuelFlow, 650, 200, 300',
      '',
    ].join('\n'),
  );
  const other = await startBench(['--panel', cfg]);
  const saved = { page, baseUrl };
  try {
    baseUrl = other.url;
    page = await openPage(other.url);
    assert.equal(await page.locator('#board figure.gauge').count(), 2);
    await waitFor('the other module card', () =>
      page.locator('#board .other-module', { hasText: 'clocks!Clock' }).isVisible(),
    );
    const trans = await gauge('RadioTrans').boundingBox();
    const fuel = await gauge('FuelFlow').boundingBox();
    assert.ok(
      Math.abs(trans.width / fuel.width - 2) < 0.02,
      `600 and 300 panel units: ${trans.width} / ${fuel.width}`,
    );
    assert.ok(fuel.x > trans.x + trans.width, 'the fuel computer stands right of the transponder');

    const p = await screenPoint('RadioTrans', 600, 110);
    await page.mouse.move(p.x, p.y);
    await page.mouse.move(p.x + 1, p.y + 1);
    await waitFor(
      'the transponder tooltip',
      async () => (await page.locator('#tooltip').textContent()) === 'Transponder',
    );

    const lamps = [94, 261, 216, 35];
    const first = await steadyPixels('FuelFlow', lamps);
    const step = await screenPoint('FuelFlow', 125, 342);
    await page.mouse.click(step.x, step.y);
    await waitFor('the lamp to move on', () => changedFrom('FuelFlow', lamps, first));
    await page.close();
  } finally {
    ({ page, baseUrl } = saved);
    await stopBench(other);
  }
});

test('a window of several modules lists why its gauges do not run, a crash among them', async (t) => {
  if (windowsBuild() || !option('--faulty')) return t.skip('needs the native module and the faulty one');
  const dir = fs.mkdtempSync(path.join(userDataDir, 'gauges-'));
  fs.copyFileSync(option('--module'), path.join(dir, 'libavistack.so'));
  fs.copyFileSync(option('--faulty'), path.join(dir, 'libfaulty.so'));
  fs.copyFileSync(option('--faulty'), path.join(dir, 'crashing.so'));
  fs.symlinkSync(
    fs.realpathSync(path.join(path.dirname(option('--module')), 'resources')),
    path.join(dir, 'resources'),
  );
  const cfg = path.join(dir, 'window.cfg');
  fs.writeFileSync(
    cfg,
    [
      '[Window00]',
      'size_mm=1200,700',
      'gauge00=avistack!RadioTrans, 0, 0, 600',
      'gauge01=nowhere!Clock, 650, 0, 300, 150',
      'gauge02=faulty!CallsMissingSlot, 0, 300, 300',
      'gauge03=crashing!CrashesOnClick, 400, 300, 300',
      '',
    ].join('\n'),
  );
  const other = await startBench(['--gauges', dir, '--panel', cfg], { module: false });
  const saved = { page, baseUrl };
  try {
    baseUrl = other.url;
    page = await openPage(other.url);
    const reasons = page.locator('#reasons');
    await waitFor('the missing module listed', async () =>
      /nowhere!Clock: module "nowhere" is not in/.test(await reasons.textContent()),
    );
    await waitFor('the slot listed', async () =>
      /faulty!CallsMissingSlot: calls get_named_variable_value, not offered here/.test(
        await reasons.textContent(),
      ),
    );
    const p = await screenPoint('CrashesOnClick', 50, 20);
    await page.mouse.click(p.x, p.y);
    await waitFor('the crash listed', async () =>
      /crashing!CrashesOnClick: the module crashed/.test(await reasons.textContent()),
    );
    assert.ok(await gauge('CrashesOnClick').evaluate((e) => e.classList.contains('down')));
    // Each outline on the board keeps its gauge's name in view, with the reason for a gauge that stopped.
    await waitFor('the crashed gauge named over its picture', async () =>
      /^CrashesOnClick.*the module crashed/.test(
        await gauge('CrashesOnClick').locator('.down-reason').textContent(),
      ),
    );
    const cards = await page.locator('#board .other-module, #board .down-reason').evaluateAll((list) =>
      list.map((e) => ({
        text: e.textContent,
        whole: e.scrollWidth <= e.clientWidth && e.scrollHeight <= e.clientHeight,
      })),
    );
    assert.ok(cards.length >= 2, 'the board has outlines of gauges it does not draw');
    for (const card of cards) assert.ok(card.whole, `"${card.text}" shows whole in its outline`);
    assert.ok(!(await gauge('RadioTrans').evaluate((e) => e.classList.contains('down'))));
    const before = (await state()).update;
    await waitFor('the bench to run on', async () => (await state()).update > before + 5);
    await page.close();
  } finally {
    ({ page, baseUrl } = saved);
    await stopBench(other);
  }
});

test('closing the page with the button down lets go of it', async () => {
  const saved = page;
  try {
    page = await openPage(baseUrl);
    const p = await screenPoint('RadioAdf', 194, 50); // units, down
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await waitFor('the button held', async () => (await state()).holding);
    await page.close();
    await waitFor('the button let go', async () => !(await state()).holding);
  } finally {
    page = saved;
  }
});

test('a recording saves what the user did as a scenario that avistack-sim replays', async () => {
  await page.check('#var-SW_COM2_ON');
  await page.click('#record');
  await waitFor('the recording to start', async () => (await state()).recording.active);
  await waitFor('the button to say so', async () => (await page.textContent('#record')) === 'Stop recording');
  await page.uncheck('#var-SW_COM2_ON');
  await waitFor('SW_COM2_ON 0', async () => (await state()).vars.SW_COM2_ON === 0);
  await page.fill('#value-squawk', '1200');
  await page.press('#value-squawk', 'Enter');
  await waitFor('squawk 1200', async () => (await state()).tokens['38'] === 0x1200);
  const step = await screenPoint('FuelFlow', 125, 342);
  await page.mouse.click(step.x, step.y);
  await waitFor('some updates recorded', async () => (await state()).recording.updates > 10);
  await waitFor('the steps counted on the page', async () =>
    /recording: \d+ steps, \d+ updates/.test(await page.textContent('#record-status')),
  );

  const saved = page.waitForEvent('download');
  await page.click('#record');
  const download = await saved;
  assert.match(download.suggestedFilename(), /^bench-recording-\d{8}-\d{6}\.json$/);
  const file = path.join(userDataDir, download.suggestedFilename());
  await download.saveAs(file);
  const scenario = JSON.parse(fs.readFileSync(file, 'utf8'));
  const { data: panel } = await api('GET', '/api/panel');
  assert.deepEqual(
    scenario.gauges,
    panel.placements.map((p) => p.gauge),
  );
  const steps = scenario.steps;
  assert.ok(
    steps.some((s) => s.vars && s.vars.SW_COM2_ON === 0),
    'the switch',
  );
  assert.ok(
    steps.some((s) => s.tokens && s.tokens['38'] === '0x1200'),
    'the squawk',
  );
  assert.ok(
    steps.some((s) => s.click && s.click.gauge === 'FuelFlow' && s.click.x === 125 && s.click.y === 342),
    'the STEP click',
  );
  assert.ok(
    steps.some((s) => Number.isInteger(s.update) && s.update > 0),
    'the updates between',
  );
  await waitFor('the link to the last recording', () => page.isVisible('#recording-download'));
  assert.match(await page.textContent('#record-status'), /last recording: bench-recording-/);

  // The scenario is one that `avistack-sim trace` takes and replays.
  const args = [];
  if (option('--module')) args.push('--module', option('--module'));
  const [program, ...prefix] = windowsBuild() ? ['wine', option('--windows-sim')] : [option('--sim')];
  const replay = spawn(program, [...prefix, ...args, 'trace', file], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '',
    err = '';
  replay.stdout.on('data', (d) => {
    out += d;
  });
  replay.stderr.on('data', (d) => {
    err += d;
  });
  const code = await new Promise((resolve) => replay.on('exit', resolve));
  assert.equal(code, 0, `avistack-sim trace: ${err}`);
  assert.ok(out.split('\n').filter((l) => l.startsWith('{"u":')).length > 10, 'the replay ran its updates');
  await page.check('#var-SW_COM2_ON');
  await page.fill('#value-squawk', '7700');
  await page.press('#value-squawk', 'Enter');
});

test('a rebuilt module is loaded again and the page says so', async () => {
  const module =
    option('--module') || path.join(path.dirname(option('--sim')), '..', 'module', 'libavistack.so');
  const folder = fs.mkdtempSync(path.join(userDataDir, 'module-'));
  const copy = path.join(folder, path.basename(module));
  fs.copyFileSync(module, copy);
  // The native module reads its bitmaps from the folder beside it; the DLL
  // carries them, and its host is found beside it with the fonts it draws with.
  if (windowsBuild()) {
    fs.copyFileSync(option('--windows-sim'), path.join(folder, 'avistack-sim.exe'));
    fs.cpSync(path.join(path.dirname(option('--windows-sim')), 'fonts'), path.join(folder, 'fonts'), {
      recursive: true,
    });
  } else
    fs.symlinkSync(
      fs.realpathSync(path.join(path.dirname(module), 'resources')),
      path.join(folder, 'resources'),
    );
  const other = await startBench(['--module', copy]);
  const saved = { page, baseUrl };
  try {
    baseUrl = other.url;
    page = await openPage(other.url);
    const line = page.locator('#module-status');
    await waitFor('the module line', async () =>
      /^module loaded at \d\d:\d\d:\d\d$/.test(await line.textContent()),
    );
    const build = windowsBuild() ? 'windows i686 (wine)' : 'native';
    assert.equal(await page.textContent('#module-build'), `${build}: ${copy}`);
    assert.equal((await state()).module.build, build);
    await waitFor('a transponder picture', () => gauge('RadioTrans').getAttribute('data-frame'));
    fs.copyFileSync(module, copy); // written over in place, as cp does
    await waitFor('the reload on the page', async () =>
      /^module reloaded at \d\d:\d\d:\d\d$/.test(await line.textContent()),
    );
    await waitFor('the panel drawn again', () => gauge('RadioTrans').getAttribute('data-frame'));
    assert.equal(
      await page.locator('figure.gauge').count(),
      (await api('GET', '/api/panel')).data.placements.length,
    );
    fs.writeFileSync(copy, 'not a library');
    await waitFor('the failure on the page', async () =>
      /did not load: cannot load module /.test(await line.textContent()),
    );
    assert.ok(await line.evaluate((e) => e.classList.contains('failed')));
    const u = (await state()).update;
    await waitFor('the module it had to go on running', async () => (await state()).update > u);
    await page.close();
  } finally {
    ({ page, baseUrl } = saved);
    await stopBench(other);
  }
  assert.match(other.output, /module reloaded at \d\d:\d\d:\d\d/);
  assert.match(other.output, /did not load/);
});

// Key events of one kind sent since a snapshot of the log's sequence numbers.
function newKeys(events, id, before) {
  return events.filter((e) => e.kind === 'key' && e.id === id && !before.includes(e.seq));
}

test('a click tunes one ADF step, and a held button repeats after half a second', async () => {
  const UNITS_UP = 0x10072;
  const tuneTo350 = async () => {
    await api('POST', '/api/tokens', { 16: 0x350, 18: 0 });
    await waitFor('ADF 350.0', async () => (await state()).tokens['16'] === 0x350);
  };
  const p = await screenPoint('RadioAdf', 194, 20); // units, up
  await page.mouse.move(p.x, p.y);
  const presses = [
    { name: "Playwright's default click", act: () => page.mouse.click(p.x, p.y) },
    {
      name: 'a 120 ms hold',
      act: async () => {
        await page.mouse.down();
        await sleep(120);
        await page.mouse.up();
      },
    },
  ];
  for (const c of presses) {
    await tuneTo350();
    const before = (await state()).events.map((e) => e.seq);
    await c.act();
    await waitFor(`${c.name}: the button up`, async () => {
      const s = await state();
      return !s.holding && newKeys(s.events, UNITS_UP, before).length > 0;
    });
    await sleep(700); // past the repeat delay
    const s = await state();
    assert.equal(newKeys(s.events, UNITS_UP, before).length, 1, `${c.name} sends one event`);
    assert.equal(s.tokens['16'], 0x351, `${c.name} tunes one step`);
  }

  // Two seconds of host updates with the button down: the press and 14 repeats.
  await tuneTo350();
  await api('POST', '/api/run', { paused: true });
  try {
    const before = (await state()).events.map((e) => e.seq);
    await page.mouse.down();
    await waitFor('the button held', async () => (await state()).holding);
    assert.equal((await api('POST', '/api/step', { count: 36 })).status, 200);
    await page.mouse.up();
    await waitFor('the button up', async () => !(await state()).holding);
    const s = await state();
    const keys = newKeys(s.events, UNITS_UP, before);
    assert.equal(keys.length, 15, 'two seconds held tune 15 steps');
    assert.equal(s.tokens['16'], 0x355, '15 steps of the units from 0, round the cycle');
    assert.deepEqual(
      keys.slice(1).map((e) => e.u - keys[0].u),
      [9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35],
    );
  } finally {
    await api('POST', '/api/run', { paused: false });
  }

  // At the bench's own pace the repeats keep the same schedule of updates.
  await tuneTo350();
  const before = (await state()).events.map((e) => e.seq);
  await page.mouse.down();
  await sleep(2000);
  await page.mouse.up();
  await waitFor('the button up', async () => !(await state()).holding);
  const keys = newKeys((await state()).events, UNITS_UP, before);
  assert.ok(keys.length >= 2, `a two-second hold repeats (${keys.length} events)`);
  keys
    .slice(1)
    .forEach((e, i) =>
      assert.equal(e.u - keys[0].u, 9 + 2 * i, 'a repeat 9 updates after the press, then every 2'),
    );
});

test('the event log names the ADF tuning events', async () => {
  const p = await screenPoint('RadioAdf', 170, 50); // tens, down
  await page.mouse.click(p.x, p.y);
  await waitFor('the named event in the log', async () =>
    (await page.textContent('#event-log')).includes('ADF_10_DEC (0x10083, 65667)'),
  );
});

test('zoom draws the gauges at its scale and fit keeps them within the panel column', async () => {
  const img = gauge('RadioTrans').locator('canvas.face');
  const width = () => img.evaluate((e) => e.getBoundingClientRect().width);
  try {
    for (const [zoom, expected] of [
      ['0.5', 444],
      ['1', 887],
      ['2', 1774],
    ]) {
      await page.selectOption('#zoom', zoom);
      await waitFor(`the transponder at ${zoom}`, async () => Math.abs((await width()) - expected) <= 1);
      const figure = await gauge('RadioTrans').boundingBox();
      assert.ok(
        Math.abs(figure.width - expected) <= 1,
        `the figure holds its picture at ${zoom} (${figure.width})`,
      );
    }
    const area = page.locator('#panel');
    assert.ok(await area.evaluate((e) => e.scrollWidth > e.clientWidth), 'at 200% the panel column scrolls');
  } finally {
    await page.selectOption('#zoom', 'fit');
  }
  const inner = await page.locator('#panel').evaluate((e) => e.clientWidth);
  await waitFor('the transponder fitted', async () => (await width()) <= inner);
});

// The sample panel, as make serve opens it: starting values, zoom, controls in
// view, and the inspector.
test('the sample panel: values in band, zoom, controls in view and the inspector', async () => {
  const samplePanel = path.join(__dirname, '..', '..', 'docs', 'sample-panel.cfg');
  const other = await startBench(['--panel', samplePanel]);
  const saved = { page, baseUrl };
  try {
    baseUrl = other.url;
    page = await openPage(other.url);
    const layout = (await api('GET', '/api/panel')).data.layout;

    // What an aircraft ready to go shows: radios tuned, a DME station closing,
    // fuel aboard and burning, the transponder reporting altitude.
    await waitFor('the ADF input', async () => (await page.inputValue('#value-adf')) === '0350.0');
    for (const [input, value] of [
      ['#value-com1', '118.95'],
      ['#value-nav1', '110.30'],
      ['#value-dme1-distance', '12.5'],
      ['#value-dme1-speed', '140'],
      ['#value-fuel-quantity', '40'],
      ['#value-fuel-flow', '10'],
    ])
      assert.equal(await page.inputValue(input), value, input);
    assert.equal(await page.textContent('#value-com1 ~ .words'), '0x1895');
    assert.ok(await page.isChecked('#switches input[data-var="SW_TRANS_POS"][value="3"]'), 'the mode on ALT');
    // Legible at Fit on a small window: the thin strokes of the digits stay.
    const viewport = page.viewportSize();
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.selectOption('#zoom', 'fit');
    await waitFor('the board fitted to the small window', async () => {
      const board = await page.locator('#board').boundingBox();
      return board.width < 1366 * 0.75;
    });
    await steadyPixels('RadioCom1Nav1', [0, 0, 100, 100]);
    await sleep(300);
    const [strokes, lost] = await thinStrokesLost('RadioCom1Nav1');
    assert.ok(strokes >= 5, `the face has thin strokes to look for (${strokes})`);
    assert.deepEqual(lost, [], `of ${strokes} thin strokes, those lost at Fit`);
    // The page scales the faces itself, averaging, into pictures the browser
    // shows pixel for pixel (its own scaling of a canvas may skip strokes).
    const unscaled = await page.locator('#board figure.gauge').evaluateAll((list) =>
      list.map((f) => {
        const view = f.querySelector('canvas.view');
        const box = view?.getBoundingClientRect();
        return {
          gauge: f.dataset.gauge,
          exact:
            !!view &&
            view.width === Math.round(box.width * devicePixelRatio) &&
            view.height === Math.round(box.height * devicePixelRatio),
        };
      }),
    );
    for (const u of unscaled) assert.ok(u.exact, `${u.gauge} is shown at its picture's own size`);
    await page.setViewportSize(viewport);

    const start = (await api('GET', '/api/elements')).data;
    for (const name of ['RadioDME', 'FuelFlow']) {
      const texts = start.placements
        .find((q) => q.gauge === name)
        .elements.filter((e) => e.text !== undefined && !e.hidden)
        .map((e) => e.text);
      assert.ok(texts.length > 0, `${name} shows texts`);
      for (const text of texts)
        assert.doesNotMatch(text, /^[\s.-]*-[\s.-]*$/, `${name} shows a value, not dashes`);
    }

    // Zoom: panel units at 100% and 50%; fit shows the whole window in the panel column.
    const boardWidth = () => page.locator('#board').evaluate((e) => e.clientWidth); // panel units inside its border
    for (const [zoom, scale] of [
      ['1', 1],
      ['0.5', 0.5],
      ['2', 2],
    ]) {
      await page.selectOption('#zoom', zoom);
      await waitFor(
        `the board at ${zoom}`,
        async () => Math.abs((await boardWidth()) - layout.width * scale) <= 1,
      );
    }
    const area = page.locator('#panel');
    const scroll = await area.evaluate((e) => ({ height: e.scrollHeight, client: e.clientHeight }));
    assert.ok(scroll.height > scroll.client, 'at 200% the gauges scroll in their own area');
    await area.evaluate((e) => {
      e.scrollTop = e.scrollHeight;
      e.scrollLeft = e.scrollWidth;
    });
    for (const control of ['#pause', '#zoom', '#record', '#inspector-toggle']) {
      const box = await page.locator(control).boundingBox();
      assert.ok(
        box && box.y >= 0 && box.y + box.height <= viewport.height && box.x + box.width <= viewport.width,
        `${control} stays in view with the panel scrolled (${JSON.stringify(box)})`,
      );
    }
    assert.equal(
      await page.evaluate(() => document.scrollingElement.scrollTop),
      0,
      'the page itself does not scroll',
    );
    await page.selectOption('#zoom', 'fit');
    await waitFor('the board fitted', async () => {
      const board = await page.locator('#board').boundingBox();
      const inner = await area.evaluate((e) => ({ width: e.clientWidth, height: e.clientHeight }));
      return (
        board.width <= inner.width &&
        board.height <= inner.height &&
        (board.width >= inner.width - 4 || board.height >= inner.height - 4)
      );
    });

    // The inspector: closed at first; open, every element, by tree position
    // and callback, live, and no column cut off at a wide or a small window.
    assert.ok(!(await page.locator('#inspector').isVisible()), 'the inspector starts closed');
    assert.equal(await page.getAttribute('#inspector-toggle', 'aria-pressed'), 'false');
    await page.click('#inspector-toggle');
    await waitFor('the inspector filled', () => page.locator('#inspect-elements tr[data-element]').count());
    for (const size of [
      { width: 1920, height: 1080 },
      { width: 1366, height: 768 },
    ]) {
      await page.setViewportSize(size);
      await waitFor(`every inspector column in view at ${size.width} px`, () =>
        page.evaluate(() => {
          const inspector = document.getElementById('inspector');
          const edge = inspector.getBoundingClientRect().right;
          const cut = [...inspector.querySelectorAll('table')].filter(
            (t) => t.getBoundingClientRect().right > edge + 0.5 || t.scrollWidth > t.clientWidth + 0.5,
          );
          return cut.length === 0 && inspector.scrollWidth <= inspector.clientWidth;
        }),
      );
    }
    await page.setViewportSize(viewport);
    const elements = (await api('GET', '/api/elements')).data;
    const total = elements.placements.reduce((n, p) => n + p.elements.length, 0);
    await waitFor(
      'a row for every element',
      async () => (await page.locator('#inspect-elements tr[data-element]').count()) === total,
    );
    const adf = elements.placements.find((p) => p.gauge === 'RadioAdf').placement;
    const adfText = page.locator(`#inspect-elements table[data-placement="${adf}"] tr[data-element="1.1"]`);
    assert.equal(await adfText.locator('td.callback').textContent(), 'adf_frequency_text');
    await waitFor(
      'the ADF text in the inspector',
      async () => (await adfText.locator('td.text').textContent()) === '"0350.0"',
    );
    const p = await screenPoint('RadioAdf', 194, 20); // units, up
    await page.mouse.click(p.x, p.y);
    await waitFor(
      'the new ADF text in the inspector',
      async () => (await adfText.locator('td.text').textContent()) === '"0351.0"',
    );
    await waitFor('the ADF tokens in the inspector', async () =>
      (await page.textContent('#inspect-tokens tr[data-token="16"]'))
        .replace(/\s+/g, ' ')
        .includes('ADF_FREQUENCY0351.0 kHz (0x351)'),
    );
    // Words of decimal digits in their units, the word beside, for the tokens
    // and for an element that reads one.
    const digital = elements.placements.find((q) => q.gauge === 'RadioCom1Nav1');
    const activeText = digital.elements.find((e) => e.callbacks.includes('digital_com1_active_text'));
    assert.deepEqual(activeText.tokens, [23], 'the COM1 text reads the COM1 frequency');
    await waitFor(
      'the COM1 text value in MHz',
      async () =>
        (await page
          .locator(
            `#inspect-elements table[data-placement="${digital.placement}"] tr[data-element="${activeText.element}"] td.value`,
          )
          .textContent()) === '118.95 MHz (0x1895)',
    );
    for (const [token, text] of [
      [23, '118.95 MHz (0x1895)'],
      [18, '0351.0 kHz (0x0)'],
      [38, '1200 (0x1200)'],
      [32, '140'],
    ])
      assert.equal(
        await page.textContent(`#inspect-tokens tr[data-token="${token}"] td.value`),
        text,
        `token ${token}`,
      );

    const com2 = elements.placements.find((q) => q.gauge === 'RadioCom2Nav2').placement;
    const comDrum = elements.placements[com2].elements.find((e) => e.callbacks.some((c) => /com2/.test(c)));
    assert.ok(comDrum, 'a COM2 drum named by its callback');
    const drumRow = page.locator(
      `#inspect-elements table[data-placement="${com2}"] tr[data-element="${comDrum.element}"]`,
    );
    await waitFor('the drum shown', async () => (await drumRow.locator('td.hidden').textContent()) === '');
    await page.uncheck('#var-SW_COM2_ON');
    await waitFor(
      'the drum hidden in the inspector',
      async () => (await drumRow.locator('td.hidden').textContent()) === 'hidden',
    );
    await waitFor(
      'the variable in the inspector',
      async () => (await page.textContent('#inspect-vars tr[data-name="SW_COM2_ON"]')) === 'SW_COM2_ON0',
    );
    await page.check('#var-SW_COM2_ON');
    await waitFor('the drum back', async () => (await drumRow.locator('td.hidden').textContent()) === '');

    // Closed, it makes room for the panel and stops asking.
    await page.click('#inspector-toggle');
    assert.ok(!(await page.locator('#inspector').isVisible()));
    assert.equal(await page.getAttribute('#inspector-toggle', 'aria-pressed'), 'false');
    await page.click('#inspector-toggle');
    assert.ok(await page.locator('#inspector').isVisible());
    await page.close();
  } finally {
    ({ page, baseUrl } = saved);
    await stopBench(other);
  }
});

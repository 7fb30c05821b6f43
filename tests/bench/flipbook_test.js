// The demo's flip-book in Debian's Chromium at 1280x900: the whole panel fits
// the window at "fit" (the transponder and DME at its bottom included), 100%
// draws it at its own size, and the captions come in the order of their times.
//   node flipbook_test.js PAGE.html
'use strict';
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const pagePath = process.argv[2];
const viewport = { width: 1280, height: 900 };
let context = null,
  userDataDir = null;

after(async () => {
  if (context) await context.close();
  if (userDataDir) fs.rmSync(userDataDir, { recursive: true, force: true });
});

test('the flip-book fits its panel to the window and zooms', async () => {
  assert.ok(pagePath && fs.existsSync(pagePath), `no page at ${pagePath}`);
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'avistack-flipbook-chromium-'));
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath,
    headless: true,
    viewport,
    args: [
      '--headless',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-sync',
    ],
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(pathToFileURL(path.resolve(pagePath)).href);
  await page.click('#play'); // paused: the frame stays put while it is measured
  const frame = page.locator('#frame');
  await page.waitForFunction(
    () => document.getElementById('frame').complete && document.getElementById('frame').naturalWidth > 0,
  );
  const fit = await frame.boundingBox();
  assert.ok(
    fit.y + fit.height <= viewport.height,
    `the panel's bottom at ${fit.y + fit.height} is below the fold`,
  );
  assert.ok(
    fit.x + fit.width <= viewport.width,
    `the panel's right edge at ${fit.x + fit.width} is off the window`,
  );

  await page.selectOption('#zoom', '1');
  const [drawn, natural] = await frame.evaluate((e) => [e.width, e.naturalWidth]);
  assert.equal(drawn, natural, '100% draws the panel at its own size');

  const [times, captions] = await page.evaluate(() => [times, captions]);
  for (let i = 1; i < times.length; ++i) assert.ok(times[i] >= times[i - 1], `frame ${i} goes back in time`);
  const clearance = captions.findIndex((c) => c.startsWith('Take-off clearance'));
  const roll = captions.findIndex((c) => c.startsWith('Take-off roll'));
  assert.ok(clearance >= 0 && roll > clearance, 'the clearance is captioned before the take-off roll');
  assert.deepEqual(errors, [], 'the page ran without errors');
});

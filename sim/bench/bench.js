// The panel bench page: shows every placement as the host draws it, at the
// zoom chosen, hands the mouse to the host's mouse lists, and sets panel
// variables, sim values, failures and the run state through the bench's API;
// shows every element, variable and token live in the inspector; records what
// the user does as a scenario file, and draws the panel again when the bench
// loads a rebuilt module. The tables below are the page's only knowledge of
// the gauges; the placements come from the host.
'use strict';

// ---- What the page offers --------------------------------------------------

const SWITCHES = [
  { name: 'SW_COM1_ON', label: 'COM1 power' },
  { name: 'SW_NAV1_ON', label: 'NAV1 power' },
  { name: 'SW_COM2_ON', label: 'COM2 power' },
  { name: 'SW_NAV2_ON', label: 'NAV2 power' },
  { name: 'SW_DME_ON', label: 'DME power' },
  { name: 'SW_DME_SWAP', label: 'DME on NAV2' },
  { name: 'SW_ADF_ON', label: 'ADF power' },
];

const SELECTORS = [
  { name: 'SW_TRANS_POS', label: 'Transponder mode', positions: ['OFF', 'SBY', 'ON', 'ALT', 'TST'] },
];

// kind: mhz (a COM or NAV frequency), adf (kHz over tokens 16 and 18),
// squawk (four octal digits), number (a token's value as it is), choice (a
// token from a list), sim (a sim variable), sim_flag (a sim variable, 0 or 1).
const VALUES = [
  { id: 'com1', label: 'COM1', unit: 'MHz', kind: 'mhz', token: 23 },
  { id: 'com1-standby', label: 'COM1 standby', unit: 'MHz', kind: 'mhz', token: 617 },
  { id: 'nav1', label: 'NAV1', unit: 'MHz', kind: 'mhz', token: 24 },
  { id: 'nav1-standby', label: 'NAV1 standby', unit: 'MHz', kind: 'mhz', token: 872 },
  { id: 'com2', label: 'COM2', unit: 'MHz', kind: 'mhz', token: 870 },
  { id: 'nav2', label: 'NAV2', unit: 'MHz', kind: 'mhz', token: 27 },
  { id: 'adf', label: 'ADF', unit: 'kHz', kind: 'adf', tokens: [16, 18] },
  { id: 'squawk', label: 'Squawk', unit: '', kind: 'squawk', token: 38 },
  { id: 'dme1-distance', label: 'DME NAV1 distance', unit: 'NM', kind: 'number', token: 31 },
  { id: 'dme1-speed', label: 'DME NAV1 speed', unit: 'kt', kind: 'number', token: 32 },
  { id: 'dme2-distance', label: 'DME NAV2 distance', unit: 'NM', kind: 'number', token: 35 },
  { id: 'dme2-speed', label: 'DME NAV2 speed', unit: 'kt', kind: 'number', token: 36 },
  { id: 'marker', label: 'Marker', unit: '', kind: 'choice', token: 354,
    choices: [[0, 'none'], [1, 'outer'], [2, 'middle'], [3, 'inner']] },
  { id: 'fuel-quantity', label: 'Fuel quantity', unit: '', kind: 'number', token: 386 },
  { id: 'fuel-flow', label: 'Fuel flow', unit: '/h', kind: 'number', token: 137 },
  { id: 'fuel-flow-display', label: 'Fuel flow display', unit: '×6', kind: 'number', token: 138 },
  { id: 'radio-knob', label: 'Digital unit knob', unit: '', kind: 'number', token: 877 },
  { id: 'gps-distance', label: 'GPS waypoint distance', unit: 'NM', kind: 'sim', name: 'GPS WP DISTANCE' },
  { id: 'gps-active', label: 'GPS waypoint active', unit: '', kind: 'sim_flag', name: 'GPS IS ACTIVE WAY POINT' },
  { id: 'gps-speed', label: 'GPS ground speed', unit: 'kt', kind: 'sim', name: 'GPS GROUND SPEED' },
];

const FAILURES = [
  { key: 20, label: 'electrical (20)' },
  { key: 21, label: 'electrical (21)' },
  { key: 17, label: 'transponder (17)' },
  { key: 15, label: 'NAV (15)' },
  { key: 14, label: 'NAV1 (14)' },
  { key: 9, label: 'COM (9)' },
  { key: 5, label: 'ADF (5)' },
];

const SELECTIONS = [
  [0, 'none'],
  [1, '1: COM1/NAV1 standby'],
  [4, '4: COM1 MHz'],
  [5, '5: COM1 kHz'],
  [6, '6: NAV1 MHz'],
  [7, '7: NAV1 kHz'],
  [19, '19: ADF thousands, hundreds'],
  [20, '20: ADF tens'],
  [21, '21: ADF units'],
  [29, '29: ADF tenths'],
];

// ---- Host cursors ----------------------------------------------------------

function arrowCursor(path, hotY, fallback) {
  const svg = `<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>` +
    `<path d='${path}' fill='white' stroke='black' stroke-width='1.5'/></svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}") 12 ${hotY}, ${fallback}`;
}
const CURSORS = {
  1: arrowCursor('M12 2 L21 12 H15.5 V22 H8.5 V12 H3 Z', 2, 'n-resize'), // up arrow
  2: arrowCursor('M12 22 L21 12 H15.5 V2 H8.5 V12 H3 Z', 22, 's-resize'), // down arrow
  5: 'pointer', // hand
};
function cssCursor(hostCursor) {
  return CURSORS[hostCursor] || 'default';
}

// ---- Values and their host words ---------------------------------------------

// The decimal text as a whole number of 1/10^places, or null.
function scaled(text, places) {
  const m = /^\s*(\d{1,6})(?:\.(\d*))?\s*$/.exec(text);
  if (!m || (m[2] || '').length > places) return null;
  return parseInt(m[1] + (m[2] || '').padEnd(places, '0'), 10);
}

// n's decimal digits as a word of four-bit digits: 1895 -> 0x1895.
function bcd(n) {
  let word = 0;
  for (let shift = 1; n > 0; shift *= 16, n = Math.floor(n / 10)) word += (n % 10) * shift;
  return word;
}

function nibbles(word, count) {
  return (word >>> 0).toString(16).padStart(count, '0').slice(-count);
}

function nibble(word, k) {
  return (Math.floor(word / 16 ** k) % 16).toString(16);
}

function strictNumber(text) {
  if (!/^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/.test(text)) return null;
  return Number(text);
}

const ENCODINGS = {
  mhz: {
    // COM and NAV words omit the leading 1: 118.95 -> 0x1895.
    encode(text, c) {
      const n = scaled(text, 2);
      if (n === null || n < 10000 || n > 19999)
        throw new Error(`${c.label}: a frequency from 100.00 to 199.99 MHz, not "${text}"`);
      return { [c.token]: bcd(n - 10000) };
    },
    decode(tokens, c) {
      const d = nibbles(tokens[c.token], 4);
      return `1${d.slice(0, 2)}.${d.slice(2)}`;
    },
  },
  adf: {
    // 1250.5 kHz -> token 16 = 0x250 (hundreds, tens, units), token 18 = 0x105 (thousands, tenths).
    encode(text, c) {
      const n = scaled(text, 1);
      if (n === null || n > 99999) throw new Error(`${c.label}: a frequency from 0 to 9999.9 kHz, not "${text}"`);
      const digit = (k) => Math.floor(n / 10 ** k) % 10;
      return {
        [c.tokens[0]]: digit(3) * 0x100 + digit(2) * 0x10 + digit(1),
        [c.tokens[1]]: digit(4) * 0x100 + digit(0),
      };
    },
    decode(tokens, c) {
      const f = tokens[c.tokens[0]], e = tokens[c.tokens[1]];
      return `${nibble(e, 2)}${nibble(f, 2)}${nibble(f, 1)}${nibble(f, 0)}.${nibble(e, 0)}`;
    },
  },
  squawk: {
    encode(text, c) {
      if (!/^\s*[0-7]{4}\s*$/.test(text)) throw new Error(`${c.label}: four digits from 0 to 7, not "${text}"`);
      return { [c.token]: parseInt(text.trim(), 16) };
    },
    decode(tokens, c) {
      return nibbles(tokens[c.token], 4);
    },
  },
  number: {
    encode(text, c) {
      const v = strictNumber(text);
      if (v === null || !Number.isFinite(v)) throw new Error(`${c.label}: a number, not "${text}"`);
      return { [c.token]: v };
    },
    decode(tokens, c) {
      return tokens[c.token] === null ? 'nan' : String(tokens[c.token]);
    },
  },
};

// ---- Talking to the bench ----------------------------------------------------

async function api(method, path, body) {
  const options = { method, headers: {} };
  if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const response = await fetch(path, options);
  const data = await response.json().catch(() => ({}));
  if (!response.ok) throw new Error(data.error || `${method} ${path}: HTTP ${response.status}`);
  return data;
}

let messageTimer = null;
function showError(error) {
  const box = document.getElementById('message');
  box.textContent = error.message || String(error);
  box.hidden = false;
  clearTimeout(messageTimer);
  messageTimer = setTimeout(() => { box.hidden = true; }, 8000);
}

// Writes in flight, and a count of writes begun: a state read that overlaps a
// write may predate it, so it leaves the controls alone.
let writesInFlight = 0;
let writesBegun = 0;
async function write(path, body) {
  writesInFlight++;
  writesBegun++;
  try {
    return await api('POST', path, body);
  } catch (error) {
    showError(error);
    throw error;
  } finally {
    writesInFlight--;
  }
}

// ---- The panel -----------------------------------------------------------------

// One per placement: {placement, width, height, img (the canvas), figure, wanted, shown, drawn (the
// picture on the canvas, which a change is drawn over), loading}.
const gauges = [];
let mouseChain = Promise.resolve();
let hoverTarget = null, hoverWanted = null, hoverBusy = false;

function facePoint(g, event) {
  const r = g.img.getBoundingClientRect();
  const clamp = (v, max) => Math.min(Math.max(v, 0), max - 1);
  return {
    x: clamp(Math.floor((event.clientX - r.left) * g.width / r.width), g.width),
    y: clamp(Math.floor((event.clientY - r.top) * g.height / r.height), g.height),
  };
}

function mouse(path, body) {
  mouseChain = mouseChain.then(() => api('POST', path, body)).catch(showError);
}

function showTooltip(text, event) {
  const tip = document.getElementById('tooltip');
  tip.textContent = text;
  tip.style.left = `${event.clientX + 14}px`;
  tip.style.top = `${event.clientY + 18}px`;
  tip.hidden = false;
}

function hideTooltip() {
  document.getElementById('tooltip').hidden = true;
}

async function runHover() {
  hoverBusy = true;
  while (hoverWanted) {
    const want = hoverWanted;
    hoverWanted = null;
    try {
      const h = await api('GET', `/api/hover?placement=${want.g.placement}&x=${want.x}&y=${want.y}`);
      if (hoverTarget !== want.g) continue;
      want.g.img.style.cursor = cssCursor(h.cursor);
      want.g.img.dataset.cursor = h.cursor;
      want.g.figure.dataset.help = h.help_id;
      if (h.help_id) showTooltip(h.text, want.event);
      else hideTooltip();
    } catch (error) {
      // The next move asks again.
    }
  }
  hoverBusy = false;
}

// Places a figure on the panel board at a rectangle of panel units.
function placeOnBoard(element, rect, layout) {
  element.classList.add('placed');
  element.style.left = `${100 * rect.x / layout.width}%`;
  element.style.top = `${100 * rect.y / layout.height}%`;
  element.style.width = `${100 * rect.width / layout.width}%`;
  element.style.height = `${100 * rect.height / layout.height}%`;
}

function addGauge(p, parent, rect, layout) {
  const figure = document.createElement('figure');
  figure.className = 'gauge';
  figure.dataset.gauge = p.gauge;
  figure.dataset.placement = p.placement;
  // A canvas: the bench sends the rectangles that changed, drawn over the picture shown.
  const img = document.createElement('canvas');
  img.width = p.width;
  img.height = p.height;
  img.setAttribute('role', 'img');
  img.setAttribute('aria-label', p.gauge);
  const name = p.index > 0 ? `${p.gauge} (${p.index + 1})` : p.gauge;
  const caption = document.createElement('figcaption');
  caption.textContent = name;
  figure.append(img, caption);
  if (rect) {
    placeOnBoard(figure, rect, layout);
    figure.title = name;
  }
  parent.append(figure);
  const g = { placement: p.placement, width: p.width, height: p.height, img, figure, wanted: 0, shown: 0,
              drawn: 0, loading: false };
  let pressed = false;
  img.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || g.down) return;
    event.preventDefault();
    // The panel takes the focus from the controls, as a click elsewhere would.
    if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
    img.setPointerCapture(event.pointerId);
    pressed = true;
    mouse('/api/press', { placement: g.placement, ...facePoint(g, event) });
  });
  const release = () => {
    if (!pressed) return;
    pressed = false;
    mouse('/api/release', {});
  };
  img.addEventListener('pointerup', release);
  img.addEventListener('pointercancel', release);
  img.addEventListener('lostpointercapture', release);
  window.addEventListener('blur', release);
  // A page closed with the button down must not leave it held in the host.
  window.addEventListener('pagehide', () => {
    if (!pressed) return;
    pressed = false;
    fetch('/api/release', { method: 'POST', keepalive: true, headers: { 'Content-Type': 'application/json' }, body: '{}' });
  });
  img.addEventListener('pointermove', (event) => {
    if (g.down) return;
    hoverTarget = g;
    hoverWanted = { g, event, ...facePoint(g, event) };
    if (!hoverBusy) runHover();
  });
  img.addEventListener('pointerleave', () => {
    hoverTarget = null;
    hoverWanted = null;
    hideTooltip();
  });
  gauges.push(g);
}

// Fetches the placement's picture when the host has a newer one than shown:
// once one is drawn, only the rectangle that changed since, drawn over it.
async function loadFrame(g) {
  if (g.loading || g.wanted === g.shown) return;
  g.loading = true;
  try {
    const since = g.drawn > 0 ? `&since=${g.drawn}` : '';
    const response = await fetch(`/api/frame/${g.placement}.png?v=${g.wanted}${since}`);
    if (!response.ok) {
      const data = await response.json().catch(() => ({}));
      throw new Error(data.error || `frame ${g.placement}: HTTP ${response.status}`);
    }
    const seq = Number(response.headers.get('X-Bench-Frame'));
    if (response.status !== 204) {
      const rect = (response.headers.get('X-Bench-Rect') || '0,0').split(',').map(Number);
      const picture = await createImageBitmap(await response.blob());
      g.img.getContext('2d').drawImage(picture, rect[0], rect[1]);
      picture.close();
    }
    g.drawn = seq;
    g.shown = seq;
    g.figure.dataset.frame = seq;
  } catch (error) {
    showError(error);
    g.shown = g.wanted; // asked again when the picture next changes
  } finally {
    g.loading = false;
  }
  if (g.wanted !== g.shown) loadFrame(g);
}

// ---- The controls --------------------------------------------------------------

const knownTokens = new Set();
const controls = []; // {sync(state)} for each control that follows the host

function row(parent, labelText, ...children) {
  const div = document.createElement('div');
  div.className = 'row';
  const label = document.createElement('label');
  label.textContent = labelText;
  div.append(label, ...children);
  parent.append(div);
  return { div, label };
}

// A row with a labelled checkbox.
function checkboxRow(parent, id, labelText) {
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.id = id;
  const { label } = row(parent, labelText, box);
  label.htmlFor = id;
  return { box, label };
}

function addSwitch(parent, s) {
  const { box, label } = checkboxRow(parent, `var-${s.name}`, s.label);
  box.dataset.var = s.name;
  label.title = s.name;
  box.addEventListener('change', () => write('/api/vars', { [s.name]: box.checked ? 1 : 0 }).catch(() => {}));
  controls.push({
    sync(state) {
      const held = s.name in state.vars;
      box.checked = held && state.vars[s.name] !== 0;
      box.parentElement.classList.toggle('absent', !held);
      box.title = held ? `${s.name} = ${state.vars[s.name]}` : `${s.name} is not held by the host yet`;
    },
  });
}

function addSelector(parent, s) {
  const group = document.createElement('div');
  group.className = 'selector';
  group.setAttribute('role', 'radiogroup');
  group.setAttribute('aria-label', s.label);
  const buttons = s.positions.map((name, value) => {
    const label = document.createElement('label');
    const radio = document.createElement('input');
    radio.type = 'radio';
    radio.name = `var-${s.name}`;
    radio.value = value;
    radio.dataset.var = s.name;
    label.append(radio, name);
    group.append(label);
    radio.addEventListener('change', () => write('/api/vars', { [s.name]: value }).catch(() => {}));
    return radio;
  });
  row(parent, s.label, group).label.title = s.name;
  controls.push({
    sync(state) {
      const v = state.vars[s.name] ?? 0;
      buttons.forEach((b, i) => { b.checked = v === i; });
    },
  });
}

function addValue(parent, c) {
  const error = document.createElement('span');
  error.className = 'error';
  const unit = document.createElement('span');
  unit.className = 'unit';
  unit.textContent = c.unit;
  let input;
  if (c.kind === 'choice') {
    input = document.createElement('select');
    for (const [value, name] of c.choices) input.add(new Option(name, value));
  } else if (c.kind === 'sim_flag') {
    input = document.createElement('input');
    input.type = 'checkbox';
  } else {
    input = document.createElement('input');
    input.type = 'text';
    input.inputMode = 'decimal';
    input.spellcheck = false;
    input.value = c.kind === 'sim' ? '0' : '';
  }
  input.id = `value-${c.id}`;
  const { label } = row(parent, c.label, input, unit, error);
  label.htmlFor = input.id;
  const tokens = c.tokens || (c.token !== undefined ? [c.token] : []);
  if (tokens.some((t) => !knownTokens.has(t))) {
    input.disabled = true;
    label.title = `the host has no token ${tokens.join(', ')}`;
  }
  const apply = async () => {
    if (input.dataset.reverting) return;
    const sent = input.value;
    error.textContent = '';
    input.classList.remove('invalid');
    try {
      if (c.kind === 'sim' || c.kind === 'sim_flag') {
        const v = c.kind === 'sim_flag' ? (input.checked ? 1 : 0) : strictNumber(input.value);
        if (v === null || !Number.isFinite(v)) throw new Error(`${c.label}: a number, not "${input.value}"`);
        await write('/api/sim', { [c.name]: v });
      } else if (c.kind === 'choice') {
        await write('/api/tokens', { [c.token]: Number(input.value) });
      } else {
        await write('/api/tokens', ENCODINGS[c.kind].encode(input.value, c));
      }
      // What was typed while the write went out is the user's next value, not to be overwritten.
      if (input.value === sent) {
        delete input.dataset.edited;
        input.dataset.refresh = '1'; // show what the host made of it, focused or not
      }
    } catch (e) {
      error.textContent = e.message;
      input.classList.add('invalid');
      showError(e);
    }
  };
  input.addEventListener('input', () => { input.dataset.edited = '1'; });
  input.addEventListener('change', apply);
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') apply();
    if (event.key === 'Escape') { // back to what the host holds, sending nothing
      if (input.dataset.host !== undefined) input.value = input.dataset.host;
      delete input.dataset.edited;
      error.textContent = '';
      input.classList.remove('invalid');
      input.dataset.reverting = '1';
      input.blur();
      delete input.dataset.reverting;
    }
  });
  if (c.kind === 'sim' || c.kind === 'sim_flag') return; // the host does not report sim variables back
  controls.push({
    sync(state) {
      if (input.disabled) return;
      input.dataset.host = c.kind === 'choice' ? String(state.tokens[c.token]) : ENCODINGS[c.kind].decode(state.tokens, c);
      if ((document.activeElement !== input || input.dataset.refresh) && !input.dataset.edited) {
        input.value = input.dataset.host;
        delete input.dataset.refresh;
      }
    },
  });
}

function addFailures(parent) {
  const boxes = FAILURES.map((f) => {
    const { box } = checkboxRow(parent, `fail-${f.key}`, f.label);
    box.dataset.key = f.key;
    return box;
  });
  const send = () => write('/api/failures', {
    keys: boxes.filter((b) => b.checked).map((b) => Number(b.dataset.key)),
  }).catch(() => {});
  boxes.forEach((b) => b.addEventListener('change', send));
  controls.push({
    sync(state) {
      boxes.forEach((b) => { b.checked = state.failures.includes(Number(b.dataset.key)); });
    },
  });
}

function addRunControls() {
  const pause = document.getElementById('pause');
  const step = document.getElementById('step');
  const speed = document.getElementById('speed');
  const night = document.getElementById('night');
  const selection = document.getElementById('selection');
  for (const [value, name] of SELECTIONS) selection.add(new Option(name, value));
  pause.addEventListener('click', () => {
    write('/api/run', { paused: pause.getAttribute('aria-pressed') !== 'true' }).catch(() => {});
  });
  step.addEventListener('click', () => write('/api/step', { count: 1 }).catch(() => {}));
  speed.addEventListener('change', () => write('/api/run', { speed: Number(speed.value) }).catch(() => {}));
  night.addEventListener('change', () => write('/api/light', { night: night.checked }).catch(() => {}));
  selection.addEventListener('change', () => {
    write('/api/selection', { selection: Number(selection.value) }).catch(() => {});
  });
  controls.push({
    sync(state) {
      pause.setAttribute('aria-pressed', String(state.paused));
      pause.textContent = state.paused ? 'Run' : 'Pause';
      step.disabled = !state.paused;
      if (document.activeElement !== speed) speed.value = String(state.speed);
      night.checked = state.night;
      if (document.activeElement !== selection) selection.value = String(state.selection);
    },
  });
}

// ---- Recording and the module ---------------------------------------------------

// Saves the recording the bench holds, under the file name it gives.
function saveRecording(file) {
  const link = document.getElementById('recording-download');
  link.download = file || 'bench-recording.json';
  link.click();
}

function addRecordControls() {
  const button = document.getElementById('record');
  const link = document.getElementById('recording-download');
  const status = document.getElementById('record-status');
  button.addEventListener('click', async () => {
    const stopping = button.getAttribute('aria-pressed') === 'true';
    try {
      const r = await write('/api/record', { recording: !stopping });
      button.setAttribute('aria-pressed', String(r.active));
      if (stopping) saveRecording(r.file);
    } catch {
      // write() showed why
    }
  });
  controls.push({
    sync(state) {
      const r = state.recording;
      button.setAttribute('aria-pressed', String(r.active));
      button.textContent = r.active ? 'Stop recording' : 'Record';
      link.hidden = r.active || !r.available;
      link.download = r.file;
      if (r.active) status.textContent = `recording: ${r.steps} steps, ${r.updates} updates`;
      else if (r.available) status.textContent = `last recording: ${r.file}${r.ended ? ` (stopped: ${r.ended})` : ''}`;
      else status.textContent = '';
    },
  });
}

let builtGeneration = null; // the load of the module the panel was built for
let rebuilding = false;

function showModule(state) {
  const m = state.module;
  const line = document.getElementById('module-status');
  if (!m.loaded) line.textContent = `no module is loaded: ${m.error}`;
  else if (m.error) line.textContent = `${m.message} · the changed file did not load: ${m.error}`;
  else line.textContent = m.message;
  line.classList.toggle('failed', Boolean(m.error));
  line.title = m.path;
  // Which file runs, and in which build of the host: the native module, or the DLL under Wine.
  document.getElementById('module-build').textContent = m.build ? `${m.build}: ${m.path}` : m.path;
  if (m.loaded && builtGeneration !== null && m.generation !== builtGeneration) rebuildPanel(m.generation);
}

// A rebuilt module may bring other faces: the panel is drawn anew from /api/panel.
async function rebuildPanel(generation) {
  if (rebuilding) return;
  rebuilding = true;
  try {
    const panel = await api('GET', '/api/panel');
    hoverTarget = null;
    hoverWanted = null;
    hideTooltip();
    gauges.length = 0;
    document.getElementById('panel').replaceChildren();
    buildPanel(panel, false);
    builtGeneration = generation;
  } catch (error) {
    showError(error);
  } finally {
    rebuilding = false;
  }
}

// A key event by the host's name where it has one, and its number in hex and decimal.
function keyEventText(e) {
  const hex = `0x${e.id.toString(16).toUpperCase()}`;
  return e.name ? `${e.name} (${hex}, ${e.id})` : `key event ${hex} (${e.id})`;
}

function showStatus(state) {
  const parts = [`update ${state.update}`, `tick ${state.tick}`,
    state.paused ? 'paused' : `running at ${18 * state.speed}/s`];
  if (state.holding) parts.push('button held');
  if (state.error) parts.push(`stopped: ${state.error}`);
  const status = document.getElementById('status');
  status.textContent = parts.join(' · ');
  status.classList.toggle('failed', Boolean(state.error));
  const log = document.getElementById('event-log');
  const items = state.events.slice().reverse().map((e) => {
    const li = document.createElement('li');
    li.textContent = e.kind === 'key' ? `update ${e.u}: ${keyEventText(e)}` : `update ${e.u}: tooltip ${e.id} ${e.text}`;
    return li;
  });
  log.replaceChildren(...items);
}

// ---- Zoom ------------------------------------------------------------------------

let shownLayout = null; // the panel configuration's window the board shows, or null

// Fit draws the board as large as the panel column shows whole, and every
// other gauge at most as wide as the column; a percentage draws face pixels
// (or panel units) at that scale, and the column scrolls.
function applyZoom() {
  const area = document.getElementById('panel');
  const value = document.getElementById('zoom').value;
  const fit = value === 'fit';
  const zoom = fit ? 1 : Number(value);
  area.classList.toggle('fit', fit);
  area.dataset.zoom = value;
  const board = document.getElementById('board');
  if (board && shownLayout) {
    let scale = zoom;
    if (fit) {
      const style = getComputedStyle(area);
      const width = area.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const height = area.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
      // The board's border takes a pixel on each side.
      scale = Math.max(0.05, Math.min((width - 2) / shownLayout.width, (height - 2) / shownLayout.height));
    }
    board.style.width = `${Math.floor(shownLayout.width * scale)}px`;
    return;
  }
  for (const g of gauges) g.img.style.width = fit ? '' : `${Math.round(g.width * zoom)}px`;
}

function addZoomControl() {
  document.getElementById('zoom').addEventListener('change', applyZoom);
  new ResizeObserver(() => {
    if (document.getElementById('zoom').value === 'fit') applyZoom();
  }).observe(document.getElementById('panel'));
}

// ---- Inspector -------------------------------------------------------------------

let tokenInfo = []; // the host's tokens: {id, name, kind}
let inspectorBusy = false;
let inspectorAsked = 0; // when the elements were last asked for
const INSPECTOR_PERIOD_MS = 200;
let inspectorTables = new Map(); // placement -> {rows: Map(element path -> row)}

function inspectorOpen() {
  return !document.getElementById('inspector').hidden;
}

function cell(tr, className, text) {
  const td = document.createElement('td');
  if (className) td.className = className;
  td.textContent = text;
  tr.append(td);
  return td;
}

function shownValue(v) {
  if (v === null || v === undefined) return '—';
  return String(v);
}

function tokenText(t, value) {
  if (value === null || value === undefined) return 'nan';
  if (t.kind === 'bcd') return `0x${(value >>> 0).toString(16).toUpperCase()}`;
  return String(value);
}

// The tables of elements, one per placement, laid out from the host's answer.
function layOutElements(answer) {
  const box = document.getElementById('inspect-elements');
  box.replaceChildren();
  inspectorTables = new Map();
  for (const p of answer.placements) {
    const table = document.createElement('table');
    table.className = 'inspect elements';
    table.dataset.placement = p.placement;
    table.dataset.gauge = p.gauge;
    const caption = document.createElement('caption');
    const name = p.index > 0 ? `${p.gauge} (${p.index + 1})` : p.gauge;
    caption.textContent = p.gauge_callback ? `${name} · ${p.gauge_callback}` : name;
    table.append(caption);
    const head = document.createElement('thead');
    const hr = document.createElement('tr');
    for (const h of ['Element', 'Type', 'Callback', 'Value', 'Text', 'Hidden', 'Drawn']) {
      const th = document.createElement('th');
      th.textContent = h;
      hr.append(th);
    }
    head.append(hr);
    const body = document.createElement('tbody');
    const rows = new Map();
    for (const e of p.elements) {
      const tr = document.createElement('tr');
      tr.dataset.element = e.element;
      cell(tr, 'element', e.element);
      cell(tr, 'type', e.type);
      cell(tr, 'callback', e.callbacks.map((c) => c || '?').join(', ') || (e.type === 'static image' ? '' : '?'));
      const value = cell(tr, 'value', '');
      const text = cell(tr, 'text', '');
      const hidden = cell(tr, 'hidden', '');
      const drawn = cell(tr, 'drawn', '');
      body.append(tr);
      rows.set(e.element, { tr, value, text, hidden, drawn, last: null });
    }
    table.append(head, body);
    box.append(table);
    inspectorTables.set(p.placement, { gauge: p.gauge, count: p.elements.length, rows });
  }
}

function sameLayout(answer) {
  if (answer.placements.length !== inspectorTables.size) return false;
  return answer.placements.every((p) => {
    const t = inspectorTables.get(p.placement);
    return t && t.gauge === p.gauge && t.count === p.elements.length &&
      p.elements.every((e) => t.rows.has(e.element));
  });
}

function showElements(answer) {
  if (!sameLayout(answer)) layOutElements(answer);
  for (const p of answer.placements) {
    const rows = inspectorTables.get(p.placement).rows;
    for (const e of p.elements) {
      const r = rows.get(e.element);
      const key = JSON.stringify([e.value, e.text, e.hidden, e.drawn]);
      r.tr.classList.toggle('changed', r.last !== null && r.last !== key);
      if (r.last === key) continue;
      r.last = key;
      r.value.textContent = shownValue(e.value);
      r.text.textContent = e.text === undefined ? '' : `"${e.text}"`;
      r.hidden.textContent = e.hidden ? 'hidden' : '';
      r.drawn.textContent = e.drawn ? 'yes' : 'no';
      r.tr.classList.toggle('hidden', e.hidden);
    }
  }
  document.getElementById('inspector').dataset.update = answer.update;
}

async function refreshElements(now = false) {
  if (inspectorBusy || !inspectorOpen()) return;
  if (!now && performance.now() - inspectorAsked < INSPECTOR_PERIOD_MS) return;
  inspectorAsked = performance.now();
  inspectorBusy = true;
  try {
    showElements(await api('GET', '/api/elements'));
  } catch (error) {
    // The next poll asks again.
  } finally {
    inspectorBusy = false;
  }
}

// A name = value table that follows the host's set of names.
function showNamed(table, values, rowText) {
  const body = table.tBodies[0];
  const names = Object.keys(values).sort();
  if (body.rows.length !== names.length || names.some((n, i) => body.rows[i].dataset.name !== n)) {
    body.replaceChildren(...names.map((n) => {
      const tr = document.createElement('tr');
      tr.dataset.name = n;
      cell(tr, 'name', n);
      cell(tr, 'value', '');
      return tr;
    }));
  }
  names.forEach((n, i) => { body.rows[i].cells[1].textContent = rowText(values[n]); });
}

function showVariables(state) {
  if (!inspectorOpen()) return;
  showNamed(document.getElementById('inspect-vars'), state.vars, String);
  showNamed(document.getElementById('inspect-sim'), state.sim, String);
  const body = document.getElementById('inspect-tokens').tBodies[0];
  if (body.rows.length !== tokenInfo.length) {
    body.replaceChildren(...tokenInfo.map((t) => {
      const tr = document.createElement('tr');
      tr.dataset.token = t.id;
      tr.title = t.meaning;
      cell(tr, 'id', String(t.id));
      cell(tr, 'name', t.name);
      cell(tr, 'value', '');
      return tr;
    }));
  }
  tokenInfo.forEach((t, i) => { body.rows[i].cells[2].textContent = tokenText(t, state.tokens[t.id]); });
}

function buildInspector(panel) {
  tokenInfo = panel.tokens;
  document.getElementById('inspect-tokens').tBodies[0].replaceChildren();
  inspectorTables = new Map();
  document.getElementById('inspect-elements').replaceChildren();
}

function addInspectorToggle() {
  const button = document.getElementById('inspector-toggle');
  const inspector = document.getElementById('inspector');
  button.addEventListener('click', () => {
    inspector.hidden = !inspector.hidden;
    button.setAttribute('aria-pressed', String(!inspector.hidden));
    applyZoom();
    refreshElements(true);
  });
}

// ---- Polling ---------------------------------------------------------------------

async function poll() {
  const started = performance.now();
  const writesBefore = writesBegun;
  try {
    const state = await api('GET', '/api/state');
    document.body.classList.remove('offline');
    showStatus(state);
    showModule(state);
    showDown(state.down || {});
    state.frames.forEach((seq, i) => {
      if (!gauges[i] || gauges[i].down) return;
      gauges[i].wanted = seq;
      loadFrame(gauges[i]);
    });
    if (writesInFlight === 0 && writesBegun === writesBefore) for (const c of controls) c.sync(state);
    showVariables(state);
    refreshElements();
  } catch (error) {
    document.body.classList.add('offline');
    document.getElementById('status').textContent = `the bench does not answer: ${error.message}`;
  }
  setTimeout(poll, Math.max(0, 1000 / 18 - (performance.now() - started)));
}

// A placement whose module's host is gone: its last picture is kept, greyed,
// with the reason over it.
function markDown(g, reason) {
  if (g.down === reason) return;
  g.down = reason;
  g.figure.classList.add('down');
  g.figure.title = reason;
  g.figure.querySelector('.down-reason')?.remove();
  const note = document.createElement('p');
  note.className = 'down-reason';
  note.textContent = reason;
  g.figure.append(note);
}

// The lines of the window that do not run, each with its reason, under the panel.
function showReasons(layout) {
  const lines = layout ? layout.gauges.filter((g) => g.reason) : [];
  let list = document.getElementById('reasons');
  if (!list) {
    list = document.createElement('ul');
    list.id = 'reasons';
    list.setAttribute('aria-label', 'Gauges that do not run');
    document.getElementById('panel').append(list);
  }
  list.replaceChildren(...lines.map((g) => {
    const item = document.createElement('li');
    item.textContent = `${g.label}: ${g.reason}`;
    return item;
  }));
  list.hidden = lines.length === 0;
}

function showDown(down) {
  let changed = false;
  gauges.forEach((g, i) => {
    const reason = down[i];
    if (!reason || g.down === reason) return;
    markDown(g, reason);
    for (const line of shownLayout ? shownLayout.gauges : []) if (line.placement === i) line.reason = reason;
    changed = true;
  });
  if (changed) showReasons(shownLayout);
}

function buildPanel(panel, first) {
  const panelArea = document.getElementById('panel');
  const layout = panel.layout;
  if (layout) {
    // The window of the panel configuration, scaled to the page.
    const board = document.createElement('div');
    board.id = 'board';
    board.style.aspectRatio = `${layout.width} / ${layout.height}`;
    board.setAttribute('aria-label', `${layout.window} (${layout.file})`);
    panelArea.append(board);
    for (const g of layout.gauges) {
      if (g.placement !== null) {
        addGauge(panel.placements[g.placement], board, g, layout);
        if (g.reason) markDown(gauges[gauges.length - 1], g.reason);
        continue;
      }
      const other = document.createElement('div');
      other.className = 'other-module';
      other.textContent = g.label;
      if (g.reason) other.title = g.reason;
      placeOnBoard(other, g, layout);
      board.append(other);
    }
    if (first) for (const problem of layout.problems) showError(new Error(`${layout.file}: ${problem}`));
  } else {
    for (const p of panel.placements) addGauge(p, panelArea);
  }
  shownLayout = layout;
  showReasons(layout);
  applyZoom();
  buildInspector(panel);
}

async function start() {
  const panel = await api('GET', '/api/panel');
  for (const t of panel.tokens) knownTokens.add(t.id);
  addZoomControl();
  addInspectorToggle();
  buildPanel(panel, true);
  builtGeneration = panel.generation;
  addRunControls();
  addRecordControls();
  const switches = document.getElementById('switches');
  for (const s of SWITCHES) addSwitch(switches, s);
  for (const s of SELECTORS) addSelector(switches, s);
  const values = document.getElementById('values');
  for (const c of VALUES) addValue(values, c);
  addFailures(document.getElementById('failures'));
  document.body.dataset.ready = '1';
  poll();
}

start().catch((error) => {
  showError(error);
  document.getElementById('status').textContent = `cannot start: ${error.message}`;
});

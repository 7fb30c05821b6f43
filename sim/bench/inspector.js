// The inspector: every element, variable and token the host holds, live.

import { hexWord, valueInUnits } from './encodings.js';
import { api } from './server.js';
import { applyZoom } from './zoom.js';

let tokenInfo = []; // the host's tokens: {id, name, kind, terms, meaning}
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

let heldTokens = {}; // the host's token values at the last poll

// An element's value; one read from a decimal-digit token is shown in that
// token's units when it is the token's word, else with its word beside.
function shownValue(e) {
  const v = e.value;
  if (v === null || v === undefined) return '—';
  const t = tokenInfo.find((u) => u.id === (e.tokens || [])[0]);
  if (!t || t.kind !== 'bcd' || !Number.isInteger(v) || v < 0) return String(v);
  if (heldTokens[t.id] === v) return valueInUnits(t, heldTokens, partnerOf);
  return `${v} (${hexWord(v)})`;
}

// The other word of the ADF frequency, which the host holds in two tokens.
const ADF_PAIR = { adf: 'adf_extended', adf_extended: 'adf' };
function partnerOf(t) {
  return tokenInfo.find((u) => u.terms === ADF_PAIR[t.terms]);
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
      cell(
        tr,
        'callback',
        e.callbacks.map((c) => c || '?').join(', ') || (e.type === 'static image' ? '' : '?'),
      );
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
    return (
      t &&
      t.gauge === p.gauge &&
      t.count === p.elements.length &&
      p.elements.every((e) => t.rows.has(e.element))
    );
  });
}

function showElements(answer) {
  if (!sameLayout(answer)) layOutElements(answer);
  for (const p of answer.placements) {
    const rows = inspectorTables.get(p.placement).rows;
    for (const e of p.elements) {
      const r = rows.get(e.element);
      const value = shownValue(e);
      const key = JSON.stringify([value, e.text, e.hidden, e.drawn]);
      r.tr.classList.toggle('changed', r.last !== null && r.last !== key);
      if (r.last === key) continue;
      r.last = key;
      r.value.textContent = value;
      r.text.textContent = e.text === undefined ? '' : `"${e.text}"`;
      r.hidden.textContent = e.hidden ? 'hidden' : '';
      r.drawn.textContent = e.drawn ? 'yes' : 'no';
      r.tr.classList.toggle('hidden', e.hidden);
    }
  }
  document.getElementById('inspector').dataset.update = answer.update;
}

export async function refreshElements(now = false) {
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
    body.replaceChildren(
      ...names.map((n) => {
        const tr = document.createElement('tr');
        tr.dataset.name = n;
        cell(tr, 'name', n);
        cell(tr, 'value', '');
        return tr;
      }),
    );
  }
  names.forEach((n, i) => {
    body.rows[i].cells[1].textContent = rowText(values[n]);
  });
}

export function showVariables(state) {
  heldTokens = state.tokens;
  if (!inspectorOpen()) return;
  showNamed(document.getElementById('inspect-vars'), state.vars, String);
  showNamed(document.getElementById('inspect-sim'), state.sim, String);
  const body = document.getElementById('inspect-tokens').tBodies[0];
  if (body.rows.length !== tokenInfo.length) {
    body.replaceChildren(
      ...tokenInfo.map((t) => {
        const tr = document.createElement('tr');
        tr.dataset.token = t.id;
        tr.title = t.meaning;
        cell(tr, 'id', String(t.id));
        cell(tr, 'name', t.name);
        cell(tr, 'value', '');
        return tr;
      }),
    );
  }
  tokenInfo.forEach((t, i) => {
    body.rows[i].cells[2].textContent = valueInUnits(t, state.tokens, partnerOf);
  });
}

export function buildInspector(panel) {
  tokenInfo = panel.tokens;
  document.getElementById('inspect-tokens').tBodies[0].replaceChildren();
  inspectorTables = new Map();
  document.getElementById('inspect-elements').replaceChildren();
}

export function addInspectorToggle() {
  const button = document.getElementById('inspector-toggle');
  const inspector = document.getElementById('inspector');
  button.addEventListener('click', () => {
    inspector.hidden = !inspector.hidden;
    button.setAttribute('aria-pressed', String(!inspector.hidden));
    applyZoom();
    refreshElements(true);
  });
}

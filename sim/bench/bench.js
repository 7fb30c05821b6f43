// The panel bench page: shows every placement as the host draws it, at the
// zoom chosen, hands the mouse to the host's mouse lists, and sets panel
// variables, sim values, failures and the run state through the bench's API;
// shows every element, variable and token live in the inspector; records what
// the user does as a scenario file, and draws the panel again when the bench
// loads a rebuilt module. The tables in offers.js are the page's only
// knowledge of the gauges; the placements come from the host. This module
// polls the bench's state and builds the panel; one module per part of the
// page holds the rest.

import { SELECTORS, SWITCHES, VALUES } from './offers.js';
import { api, showError, writesBegun, writesInFlight } from './server.js';
import { addGauge, gauges, loadFrames, placeOnBoard } from './panel.js';
import {
  addFailures,
  addRunControls,
  addSelector,
  addSwitch,
  addValue,
  controls,
  tokenIds,
} from './controls.js';
import {
  addRecordControls,
  setBuiltGeneration,
  setUpdatesPerSecond,
  showModule,
  showStatus,
  updatesPerSecond,
} from './recording.js';
import { addZoomControl, applyZoom, setShownLayout, shownLayout } from './zoom.js';
import { addInspectorToggle, buildInspector, refreshElements, showVariables } from './inspector.js';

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
    });
    loadFrames();
    if (writesInFlight === 0 && writesBegun === writesBefore) for (const c of controls) c.sync(state);
    showVariables(state);
    refreshElements();
  } catch (error) {
    document.body.classList.add('offline');
    document.getElementById('status').textContent = `the bench does not answer: ${error.message}`;
  }
  setTimeout(poll, Math.max(0, 1000 / updatesPerSecond - (performance.now() - started)));
}

// A placement whose module's host is gone: its last picture is kept, greyed,
// with the reason over it.
function markDown(g, reason) {
  if (g.down === reason) return;
  g.down = reason;
  g.figure.classList.add('down');
  g.figure.title = reason;
  g.figure.querySelector('.down-reason')?.remove();
  // The board hides the caption, so the note names the gauge as well.
  const note = document.createElement('p');
  note.className = 'down-reason';
  const name = document.createElement('strong');
  name.textContent = g.name;
  note.append(name, document.createElement('br'), reason);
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
  list.replaceChildren(
    ...lines.map((g) => {
      const item = document.createElement('li');
      item.textContent = `${g.label}: ${g.reason}`;
      return item;
    }),
  );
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

export function buildPanel(panel, first) {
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
  setShownLayout(layout);
  showReasons(layout);
  applyZoom();
  buildInspector(panel);
}

async function start() {
  const panel = await api('GET', '/api/panel');
  for (const t of panel.tokens) tokenIds.set(t.name, t.id);
  setUpdatesPerSecond(panel.updates_per_second);
  addZoomControl();
  addInspectorToggle();
  buildPanel(panel, true);
  setBuiltGeneration(panel.generation);
  addRunControls();
  addRecordControls();
  const switches = document.getElementById('switches');
  for (const s of SWITCHES) addSwitch(switches, s);
  for (const s of SELECTORS) addSelector(switches, s);
  const values = document.getElementById('values');
  for (const c of VALUES) addValue(values, c);
  addFailures(document.getElementById('failures'), panel.failure_keys);
  document.body.dataset.ready = '1';
  poll();
}

start().catch((error) => {
  showError(error);
  document.getElementById('status').textContent = `cannot start: ${error.message}`;
});

// Recording a scenario, and the module the bench runs (drawn anew when it is
// rebuilt).

import { hexWord } from './encodings.js';
import { api, showError, write } from './server.js';
import { forgetHover, gauges, hideTooltip } from './panel.js';
import { controls } from './controls.js';
import { buildPanel } from './bench.js';

// Saves the recording the bench holds, under the file name it gives.
function saveRecording(file) {
  const link = document.getElementById('recording-download');
  link.download = file || 'bench-recording.json';
  link.click();
}

export function addRecordControls() {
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
      else if (r.available)
        status.textContent = `last recording: ${r.file}${r.ended ? ` (stopped: ${r.ended})` : ''}`;
      else status.textContent = '';
    },
  });
}

let builtGeneration = null; // the load of the module the panel was built for
let rebuilding = false;

export function showModule(state) {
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
    forgetHover();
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
  const hex = hexWord(e.id);
  return e.name ? `${e.name} (${hex}, ${e.id})` : `key event ${hex} (${e.id})`;
}

export let updatesPerSecond = null; // the host's updates a second at speed 1, from /api/panel

export function setUpdatesPerSecond(rate) {
  updatesPerSecond = rate;
}

export function showStatus(state) {
  const parts = [
    `update ${state.update}`,
    `tick ${state.tick}`,
    state.paused ? 'paused' : `running at ${updatesPerSecond * state.speed}/s`,
  ];
  if (state.holding) parts.push('button held');
  if (state.error) parts.push(`stopped: ${state.error}`);
  const status = document.getElementById('status');
  status.textContent = parts.join(' · ');
  status.classList.toggle('failed', Boolean(state.error));
  const log = document.getElementById('event-log');
  const items = state.events
    .slice()
    .reverse()
    .map((e) => {
      const li = document.createElement('li');
      li.textContent =
        e.kind === 'key' ? `update ${e.u}: ${keyEventText(e)}` : `update ${e.u}: tooltip ${e.id} ${e.text}`;
      return li;
    });
  log.replaceChildren(...items);
}

export function setBuiltGeneration(generation) {
  builtGeneration = generation;
}

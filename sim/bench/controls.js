// The controls that set panel variables, sim values, failures and the run state.

import { SELECTIONS } from './offers.js';
import { ENCODINGS, hexWord, strictNumber } from './encodings.js';
import { api, showError, write } from './server.js';

export const tokenIds = new Map(); // the host's token names -> ids
export const controls = []; // {sync(state)} for each control that follows the host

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

export function addSwitch(parent, s) {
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

export function addSelector(parent, s) {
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
      buttons.forEach((b, i) => {
        b.checked = v === i;
      });
    },
  });
}

export function addValue(parent, c) {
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
  // Beside a value held as decimal digits, the words the host holds.
  const words = document.createElement('span');
  words.className = 'words';
  const { label } = row(parent, c.label, input, unit, words, error);
  label.htmlFor = input.id;
  const names = c.tokens || (c.token !== undefined ? [c.token] : []);
  const unknown = names.filter((n) => !tokenIds.has(n));
  if (unknown.length > 0) {
    input.disabled = true;
    label.title = `the host has no token ${unknown.join(', ')}`;
  }
  // From here on the offer names the tokens by the host's ids.
  c = { ...c, token: tokenIds.get(c.token), tokens: c.tokens && c.tokens.map((n) => tokenIds.get(n)) };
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
  input.addEventListener('input', () => {
    input.dataset.edited = '1';
  });
  input.addEventListener('change', apply);
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') apply();
    if (event.key === 'Escape') {
      // back to what the host holds, sending nothing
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
      input.dataset.host =
        c.kind === 'choice' ? String(state.tokens[c.token]) : ENCODINGS[c.kind].decode(state.tokens, c);
      if (ENCODINGS[c.kind]?.words)
        words.textContent = ENCODINGS[c.kind].words(state.tokens, c).map(hexWord).join(' ');
      if ((document.activeElement !== input || input.dataset.refresh) && !input.dataset.edited) {
        input.value = input.dataset.host;
        delete input.dataset.refresh;
      }
    },
  });
}

// What a failure does to the gauges whose elements list its key, or that it
// does nothing: listed only with the action "none" counts as nothing.
function failureEffect(f) {
  const effects = f.gauges
    .map((g) => ({ gauge: g.gauge, actions: g.actions.filter((a) => a !== 'none') }))
    .filter((g) => g.actions.length > 0)
    .map((g) => `${g.gauge}: ${g.actions.join(', ')}`);
  return effects.length > 0 ? effects.join('; ') : 'no effect';
}

// A checkbox for each of the host's failure keys, saying what it affects.
export function addFailures(parent, failureKeys) {
  const boxes = failureKeys.map((f) => {
    const { box, label } = checkboxRow(parent, `fail-${f.key}`, `${f.name} (${f.key})`);
    const effect = document.createElement('span');
    effect.className = 'effect';
    effect.textContent = failureEffect(f);
    label.parentElement.append(effect);
    box.dataset.key = f.key;
    return box;
  });
  const send = () =>
    write('/api/failures', {
      keys: boxes.filter((b) => b.checked).map((b) => Number(b.dataset.key)),
    }).catch(() => {});
  boxes.forEach((b) => b.addEventListener('change', send));
  controls.push({
    sync(state) {
      boxes.forEach((b) => {
        b.checked = state.failures.includes(Number(b.dataset.key));
      });
    },
  });
}

export function addRunControls() {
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

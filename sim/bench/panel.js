// The panel: a figure per placement with its picture, the mouse handed to the
// host and the tooltips it answers.

import { cssCursor } from './cursors.js';
import { api, showError } from './server.js';

// One per placement: {placement, name, width, height, img (the face canvas),
// view (the canvas shown over it), figure, wanted, shown, drawn (the picture
// on the face canvas, which a change is drawn over)}.
export const gauges = [];
let mouseChain = Promise.resolve();
let hoverTarget = null,
  hoverWanted = null,
  hoverBusy = false;

function facePoint(g, event) {
  const r = g.img.getBoundingClientRect();
  const clamp = (v, max) => Math.min(Math.max(v, 0), max - 1);
  return {
    x: clamp(Math.floor(((event.clientX - r.left) * g.width) / r.width), g.width),
    y: clamp(Math.floor(((event.clientY - r.top) * g.height) / r.height), g.height),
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

export function hideTooltip() {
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
export function placeOnBoard(element, rect, layout) {
  element.classList.add('placed');
  element.style.left = `${(100 * rect.x) / layout.width}%`;
  element.style.top = `${(100 * rect.y) / layout.height}%`;
  element.style.width = `${(100 * rect.width) / layout.width}%`;
  element.style.height = `${(100 * rect.height) / layout.height}%`;
}

export function addGauge(p, parent, rect, layout) {
  const figure = document.createElement('figure');
  figure.className = 'gauge';
  figure.dataset.gauge = p.gauge;
  figure.dataset.placement = p.placement;
  // A canvas: the bench sends the rectangles that changed, drawn over the picture shown.
  const img = document.createElement('canvas');
  img.className = 'face';
  img.width = p.width;
  img.height = p.height;
  img.setAttribute('role', 'img');
  img.setAttribute('aria-label', p.gauge);
  const name = p.index > 0 ? `${p.gauge} (${p.index + 1})` : p.gauge;
  // The picture as the page shows it, drawn over the face-sized canvas (which
  // keeps the mouse) at the size it is shown: scaling there averages the face
  // pixels, where the browser's own scaling of a canvas may skip thin strokes.
  const view = document.createElement('canvas');
  view.className = 'view';
  view.setAttribute('aria-hidden', 'true');
  const caption = document.createElement('figcaption');
  caption.textContent = name;
  figure.append(img, view, caption);
  if (rect) {
    placeOnBoard(figure, rect, layout);
    figure.title = name;
  }
  parent.append(figure);
  const g = {
    placement: p.placement,
    name,
    width: p.width,
    height: p.height,
    img,
    view,
    figure,
    wanted: 0,
    shown: 0,
    drawn: 0,
  };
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
    fetch('/api/release', {
      method: 'POST',
      keepalive: true,
      headers: { 'Content-Type': 'application/json' },
      body: '{}',
    });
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
  new ResizeObserver(() => paintView(g)).observe(img);
  gauges.push(g);
}

// Draws the face canvas into the view at the size the page shows it, in
// device pixels, averaging the face pixels each view pixel covers.
export function paintView(g) {
  const r = g.img.getBoundingClientRect();
  const width = Math.max(1, Math.round(r.width * devicePixelRatio));
  const height = Math.max(1, Math.round(r.height * devicePixelRatio));
  const v = g.view;
  if (v.width !== width) v.width = width;
  if (v.height !== height) v.height = height;
  Object.assign(v.style, {
    left: `${g.img.offsetLeft}px`,
    top: `${g.img.offsetTop}px`,
    width: `${r.width}px`,
    height: `${r.height}px`,
  });
  const context = v.getContext('2d');
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.clearRect(0, 0, width, height);
  context.drawImage(g.img, 0, 0, width, height);
}

// Fetches, in one request, the pictures of every placement for which the
// host has a newer one than shown: once one is drawn, only the rectangle that
// changed since, drawn over it. One request at a time; what changed while it
// ran is asked for next.
let framesLoading = false;
export async function loadFrames() {
  if (framesLoading) return;
  const due = gauges.filter((g) => !g.down && g.wanted !== g.shown);
  if (due.length === 0) return;
  framesLoading = true;
  try {
    const placements = due.map((g) => g.placement).join(',');
    const since = due.map((g) => g.drawn).join(',');
    const response = await fetch(`/api/frames?placements=${placements}&since=${since}`, {
      cache: 'no-store',
    });
    if (!response.ok) {
      const data = await response.json().catch(() => ({}));
      throw new Error(data.error || `frames: HTTP ${response.status}`);
    }
    const body = new Uint8Array(await response.arrayBuffer());
    const end = body.indexOf(10);
    const { frames } = JSON.parse(new TextDecoder().decode(body.subarray(0, end)));
    let at = end + 1;
    // Every picture decoded side by side, then drawn in order.
    const pictures = await Promise.all(
      frames.map((f) => {
        if (!f.bytes) return null;
        const png = body.subarray(at, at + f.bytes);
        at += f.bytes;
        return createImageBitmap(new Blob([png], { type: 'image/png' }));
      }),
    );
    for (const [i, f] of frames.entries()) {
      const g = due.find((d) => d.placement === f.placement);
      if (!g) continue;
      if (f.error) {
        showError(new Error(f.error));
        g.shown = g.wanted; // asked again when the picture next changes
        continue;
      }
      const picture = pictures[i];
      if (picture) {
        const [x, y] = f.rect || [0, 0];
        g.img.getContext('2d').drawImage(picture, x, y);
        picture.close();
        paintView(g);
      }
      g.drawn = f.frame;
      g.shown = f.frame;
      // A picture newer than the state last read: nothing to ask for again.
      if (f.frame > g.wanted) g.wanted = f.frame;
      g.figure.dataset.frame = f.frame;
    }
  } catch (error) {
    showError(error);
    for (const g of due) g.shown = g.wanted;
  } finally {
    framesLoading = false;
  }
  loadFrames();
}

// Forgets the placement the mouse was over: its figure is gone.
export function forgetHover() {
  hoverTarget = null;
  hoverWanted = null;
}

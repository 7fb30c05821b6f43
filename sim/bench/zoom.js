// The zoom of the panel board.

import { gauges } from './panel.js';

export let shownLayout = null; // the panel configuration's window the board shows, or null

// Fit draws the board as large as the panel column shows whole, and every
// other gauge at most as wide as the column; a percentage draws face pixels
// (or panel units) at that scale, and the column scrolls.
export function applyZoom() {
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

export function addZoomControl() {
  document.getElementById('zoom').addEventListener('change', applyZoom);
  new ResizeObserver(() => {
    if (document.getElementById('zoom').value === 'fit') applyZoom();
  }).observe(document.getElementById('panel'));
}

export function setShownLayout(layout) {
  shownLayout = layout;
}

// The host's mouse cursors as CSS cursors.

function arrowCursor(path, hotY, fallback) {
  const svg =
    `<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>` +
    `<path d='${path}' fill='white' stroke='black' stroke-width='1.5'/></svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}") 12 ${hotY}, ${fallback}`;
}
const CURSORS = {
  1: arrowCursor('M12 2 L21 12 H15.5 V22 H8.5 V12 H3 Z', 2, 'n-resize'), // up arrow
  2: arrowCursor('M12 22 L21 12 H15.5 V2 H8.5 V12 H3 Z', 22, 's-resize'), // down arrow
  5: 'pointer', // hand
};
export function cssCursor(hostCursor) {
  return CURSORS[hostCursor] || 'default';
}

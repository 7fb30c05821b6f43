// Talking to the bench: its API, the writes in flight, and the errors shown.

export async function api(method, path, body) {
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
export function showError(error) {
  const box = document.getElementById('message');
  box.textContent = error.message || String(error);
  box.hidden = false;
  clearTimeout(messageTimer);
  messageTimer = setTimeout(() => {
    box.hidden = true;
  }, 8000);
}

// Writes in flight, and a count of writes begun: a state read that overlaps a
// write may predate it, so it leaves the controls alone.
export let writesInFlight = 0;
export let writesBegun = 0;
export async function write(path, body) {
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

// Values as the user types them and the host words they become.

// The decimal text as a whole number of 1/10^places, or null.
function scaled(text, places) {
  const m = /^\s*(\d{1,6})(?:\.(\d*))?\s*$/.exec(text);
  if (!m || (m[2] || '').length > places) return null;
  return parseInt(m[1] + (m[2] || '').padEnd(places, '0'), 10);
}

// n's decimal digits as a word of four-bit digits: 1895 -> 0x1895.
export function bcd(n) {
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

export function strictNumber(text) {
  if (!/^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/.test(text)) return null;
  return Number(text);
}

export const ENCODINGS = {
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
      if (n === null || n > 99999)
        throw new Error(`${c.label}: a frequency from 0 to 9999.9 kHz, not "${text}"`);
      const digit = (k) => Math.floor(n / 10 ** k) % 10;
      return {
        [c.tokens[0]]: digit(3) * 0x100 + digit(2) * 0x10 + digit(1),
        [c.tokens[1]]: digit(4) * 0x100 + digit(0),
      };
    },
    decode(tokens, c) {
      const f = tokens[c.tokens[0]],
        e = tokens[c.tokens[1]];
      return `${nibble(e, 2)}${nibble(f, 2)}${nibble(f, 1)}${nibble(f, 0)}.${nibble(e, 0)}`;
    },
  },
  squawk: {
    encode(text, c) {
      if (!/^\s*[0-7]{4}\s*$/.test(text))
        throw new Error(`${c.label}: four digits from 0 to 7, not "${text}"`);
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

// Values as the user types them and the host words they become.

const MHZ_RANGE = 'a frequency from 100.00 to 199.99 MHz';
const KHZ_RANGE = 'a frequency from 0 to 9999.9 kHz';
const DECIMALS = ['no decimals', 'one decimal', 'two decimals'];

// The decimal text as a whole number of 1/10^places, or null when it is not
// a decimal number; a number with more places is refused with that rule.
function scaled(text, places, label, range) {
  const m = /^\s*(\d{1,6})(?:\.(\d*))?\s*$/.exec(text);
  if (!m) return null;
  if ((m[2] || '').length > places)
    throw new Error(`${label}: ${range}, with at most ${DECIMALS[places]}, not "${text.trim()}"`);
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

// A decimal-digit word as it is held: 0x1895.
export function hexWord(word) {
  return `0x${(word >>> 0).toString(16).toUpperCase()}`;
}

// A COM or NAV word in MHz: 0x1895 -> 118.95.
function megahertz(word) {
  const d = nibbles(word, 4);
  return `1${d.slice(0, 2)}.${d.slice(2)}`;
}

// The ADF frequency in kHz from its two words: 0x250 and 0x105 -> 1250.5.
function kilohertz(word, extended) {
  return `${nibble(extended, 2)}${nibble(word, 2)}${nibble(word, 1)}${nibble(word, 0)}.${nibble(extended, 0)}`;
}

// A token's value in its units with the word it is held as beside, by the
// terms the host names for it; words of the ADF pair read both tokens.
export function valueInUnits(token, tokens, partnerOf) {
  const value = tokens[token.id];
  if (value === null || value === undefined) return 'nan';
  if (token.kind !== 'bcd') return String(value);
  const word = hexWord(value);
  const partner = partnerOf(token);
  switch (token.terms) {
    case 'mhz':
      return `${megahertz(value)} MHz (${word})`;
    case 'squawk':
      return `${nibbles(value, 4)} (${word})`;
    case 'adf':
      return partner ? `${kilohertz(value, tokens[partner.id])} kHz (${word})` : word;
    case 'adf_extended':
      return partner ? `${kilohertz(tokens[partner.id], value)} kHz (${word})` : word;
    default:
      return word;
  }
}

export function strictNumber(text) {
  if (!/^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/.test(text)) return null;
  return Number(text);
}

export const ENCODINGS = {
  mhz: {
    // COM and NAV words omit the leading 1: 118.95 -> 0x1895.
    encode(text, c) {
      const n = scaled(text, 2, c.label, MHZ_RANGE);
      if (n === null || n < 10000 || n > 19999) throw new Error(`${c.label}: ${MHZ_RANGE}, not "${text}"`);
      return { [c.token]: bcd(n - 10000) };
    },
    decode(tokens, c) {
      return megahertz(tokens[c.token]);
    },
    words: (tokens, c) => [tokens[c.token]],
  },
  adf: {
    // 1250.5 kHz -> ADF_FREQUENCY = 0x250 (hundreds, tens, units), ADF_EXTENDED_FREQUENCY = 0x105 (thousands, tenths).
    encode(text, c) {
      const n = scaled(text, 1, c.label, KHZ_RANGE);
      if (n === null || n > 99999) throw new Error(`${c.label}: ${KHZ_RANGE}, not "${text}"`);
      const digit = (k) => Math.floor(n / 10 ** k) % 10;
      return {
        [c.tokens[0]]: digit(3) * 0x100 + digit(2) * 0x10 + digit(1),
        [c.tokens[1]]: digit(4) * 0x100 + digit(0),
      };
    },
    decode(tokens, c) {
      return kilohertz(tokens[c.tokens[0]], tokens[c.tokens[1]]);
    },
    words: (tokens, c) => c.tokens.map((t) => tokens[t]),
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
    words: (tokens, c) => [tokens[c.token]],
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

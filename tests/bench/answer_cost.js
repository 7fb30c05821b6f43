// The server's CPU for one answer, with and without compression asked for:
// starts each `avistack-sim serve` named, then, in rounds whose order
// alternates, asks each, paused, for the same path many times over one kept-alive
// connection, once with `Accept-Encoding: br, gzip` (as Chromium sends) and
// once with none, reading the server's CPU time from /proc around each run.
// Prints the CPU a request, the bytes of the answer and the ratios, with the
// median of the rounds.
//   node answer_cost.js --sim PATH [--sim PATH ...] [--module PATH] [--path /api/state]
//                       [--requests 1000] [--rounds 7]
'use strict';

const http = require('node:http');
const { option, options, startBench, cpuSeconds } = require('./measure');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function start(sim, moduleArgs) {
  const { server, base } = await startBench(sim, moduleArgs);
  // Paused, the simulation's own updates stay out of the CPU counted.
  await fetch(new URL('/api/run', base), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: '{"paused": true}',
  });
  return { sim, server, base, agent: new http.Agent({ keepAlive: true, maxSockets: 1 }) };
}

function get(bench, target, encoding) {
  return new Promise((resolve, reject) => {
    const headers = encoding ? { 'Accept-Encoding': encoding } : {};
    const req = http.get(new URL(target, bench.base), { agent: bench.agent, headers }, (res) => {
      let bytes = 0;
      res.on('data', (d) => (bytes += d.length));
      res.on('end', () => resolve({ bytes, encoding: res.headers['content-encoding'] || 'none' }));
    });
    req.on('error', reject);
  });
}

// Milliseconds of server CPU a request, and what the last answer was.
async function run(bench, target, encoding, requests) {
  let last;
  const before = cpuSeconds(bench.server.pid),
    started = performance.now();
  for (let i = 0; i < requests; ++i) last = await get(bench, target, encoding);
  const wall = (performance.now() - started) / requests;
  return { ms: ((cpuSeconds(bench.server.pid) - before) * 1000) / requests, wall, ...last };
}

async function main() {
  const sims = options('--sim');
  if (sims.length === 0)
    throw new Error('usage: node answer_cost.js --sim PATH [--sim PATH ...] [--module PATH]');
  const moduleArgs = option('--module') ? ['--module', option('--module')] : [];
  const target = option('--path', '/api/state');
  const requests = Number(option('--requests', '1000'));
  const rounds = Number(option('--rounds', '7'));
  const encodings = ['br, gzip', ''];
  const benches = [];
  try {
    for (const sim of sims) benches.push(await start(sim, moduleArgs));
    const results = benches.map(() => encodings.map(() => []));
    let answers = benches.map(() => encodings.map(() => null));
    for (let round = 0; round < rounds; ++round) {
      const order = benches.map((_, i) => i);
      if (round % 2) order.reverse();
      for (const b of order)
        for (const e of round % 2 ? [1, 0] : [0, 1]) {
          const r = await run(benches[b], target, encodings[e], requests);
          results[b][e].push(r.ms);
          answers[b][e] = r;
        }
    }
    for (let b = 0; b < benches.length; ++b) {
      for (let e = 0; e < encodings.length; ++e) {
        const a = answers[b][e];
        console.log(
          `${benches[b].sim} ${target} Accept-Encoding "${encodings[e]}": ` +
            `${median(results[b][e]).toFixed(3)} ms of CPU a request (median of ${rounds} rounds of ` +
            `${requests}), ${a.bytes} bytes as ${a.encoding}, ${a.wall.toFixed(2)} ms a request in the last round`,
        );
      }
      const ratios = results[b][0].map((ms, i) => ms / results[b][1][i]);
      console.log(
        `  with over without, by round: ${ratios.map((r) => r.toFixed(2)).join(' ')}; median ${median(ratios).toFixed(2)}`,
      );
    }
    if (benches.length > 1)
      for (let e = 0; e < encodings.length; ++e) {
        const ratios = results[0][e].map((ms, i) => ms / results[1][e][i]);
        console.log(
          `first over second, Accept-Encoding "${encodings[e]}": median ${median(ratios).toFixed(2)}`,
        );
      }
  } finally {
    for (const b of benches) {
      b.agent.destroy();
      b.server.kill('SIGTERM');
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

// What the bench's measuring scripts share: their options, a bench started
// on a port of its own, and a process's CPU time from /proc.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : fallback;
}

// Every value given for an option that may be repeated.
function options(name) {
  return process.argv.flatMap((arg, i) =>
    arg === name && i + 1 < process.argv.length ? [process.argv[i + 1]] : [],
  );
}

// Starts `SIM ARGS serve` on a free port; resolves to the process and the
// address it printed.
async function startBench(sim, args) {
  const server = spawn(sim, [...args, 'serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/\S+\//.exec(out);
      if (m) resolve(m[0]);
    });
    server.on('exit', () => reject(new Error(`the bench exited: ${out}`)));
  });
  return { server, base };
}

// The fields of /proc/PID/stat after the command's name, or null for a
// process that is gone.
function statFields(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return text.slice(text.lastIndexOf(') ') + 2).split(' ');
  } catch {
    return null;
  }
}

// User and system CPU seconds of a process, or null for one that is gone.
function cpuSeconds(pid) {
  const fields = statFields(pid);
  return fields ? (Number(fields[11]) + Number(fields[12])) / 100 : null; // utime and stime, in ticks
}

module.exports = { option, options, startBench, statFields, cpuSeconds };

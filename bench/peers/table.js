// Merges the result files of every peer and pass of a benchmark run and prints one table: per
// figure Lumiq's median, each peer's median and Lumiq's figure divided by the peer's (below 1:
// Lumiq is faster or smaller). Usage: node table.js RESULT.json...
'use strict';
const fs = require('fs');

const figures = [
  ['create', 'engine creation, cold start to usable page', 'ms'],
  ['navigate', 'navigation to a local page', 'ms'],
  ['script', 'trivial script round trip', 'ms'],
  ['dom_read', 'synchronous DOM read (element value)', 'ms'],
  ['dom_write', 'DOM write (element value)', 'ms'],
  ['html_1mb', 'current HTML of a 1 MB page', 'ms'],
  ['html_10mb', 'current HTML of a 10 MB page', 'ms'],
  ['pdf', 'PDF printing to a file', 'ms'],
  ['screenshot', 'screenshot to a PNG file', 'ms'],
  ['host_hwm_1', 'host peak RSS (VmHWM), 1 control', 'MiB'],
  ['browser_rss_1', 'browser processes summed RSS, 1 control', 'MiB'],
  ['browser_pss_1', 'browser processes summed PSS, 1 control', 'MiB'],
  ['host_hwm_10', 'host peak RSS (VmHWM), 10 controls', 'MiB'],
  ['browser_rss_10', 'browser processes summed RSS, 10 controls', 'MiB'],
  ['browser_pss_10', 'browser processes summed PSS, 10 controls', 'MiB'],
];
const peers = [
  ['lumiq', 'Lumiq'],
  ['devtools', 'DevTools'],
  ['playwright', 'Playwright'],
];

const samples = {};
const info = {};
for (const file of process.argv.slice(2)) {
  const result = JSON.parse(fs.readFileSync(file, 'utf8'));
  samples[result.peer] ||= {};
  info[result.peer] = { ...info[result.peer], ...result.info };
  for (const [figure, values] of Object.entries(result.samples || {}))
    (samples[result.peer][figure] ||= []).push(...values);
}

function median(values) {
  if (!values || values.length === 0) return undefined;
  const s = [...values].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

const number = (v) => (v === undefined ? '-' : v >= 100 ? v.toFixed(0) : v >= 10 ? v.toFixed(1) : v.toFixed(2));
const ratio = (a, b) => (a === undefined || b === undefined || b === 0 ? '-' : (a / b).toFixed(2));

const header = ['figure', 'unit', 'n', ...peers.map(([, name]) => name), 'Lumiq/DevTools', 'Lumiq/Playwright'];
const rows = figures.map(([key, label, unit]) => {
  const m = Object.fromEntries(peers.map(([peer]) => [peer, median(samples[peer]?.[key])]));
  const n = peers.map(([peer]) => samples[peer]?.[key]?.length ?? 0).join('/');
  return [label, unit, n, ...peers.map(([peer]) => number(m[peer])), ratio(m.lumiq, m.devtools), ratio(m.lumiq, m.playwright)];
});

const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
const line = (cells) => '| ' + cells.map((c, i) => (i < 2 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join(' | ') + ' |';
console.log(line(header));
console.log('|' + widths.map((w, i) => (i < 2 ? ':' + '-'.repeat(w + 1) : '-'.repeat(w + 1) + ':')).join('|') + '|');
for (const r of rows) console.log(line(r));
console.log('\nn: samples per peer (Lumiq/DevTools/Playwright). Medians; ratio below 1 means Lumiq is faster or smaller.');
for (const [peer, name] of peers) {
  const i = info[peer] || {};
  const facts = ['viewport', 'processes_1', 'processes_10', 'pdf_bytes', 'png_bytes', 'html_1mb_chars', 'html_10mb_chars']
    .filter((k) => i[k] !== undefined)
    .map((k) => `${k}=${i[k]}`);
  console.log(`${name}: ${facts.join(' ')}`);
}

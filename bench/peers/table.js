// Merges the result files of every peer and pass of a benchmark run and prints one table: per
// figure Lumiq's median, each peer's median and Lumiq's figure divided by the peer's (below 1:
// Lumiq is faster or smaller), then one line per figure that grows with its input on how it
// scales. With --chart FILE it also writes an SVG chart of the ratios against their targets.
// Usage: node table.js [--chart FILE.svg] RESULT.json...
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
const args = process.argv.slice(2);
let chartFile;
if (args[0] === '--chart') [, chartFile] = args.splice(0, 2);
for (const file of args) {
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

// How the figures that grow with their input scale: the 10 MB page against the 1 MB page, and the
// cost of each control after the first.
const scaling = [
  ['current HTML, 1 MB -> 10 MB page', 'html_1mb', 'html_10mb', 'ms', (a, b) => `x${(b / a).toFixed(1)}`],
  ['host peak RSS, 1 -> 10 controls', 'host_hwm_1', 'host_hwm_10', 'MiB', (a, b) => `+${((b - a) / 9).toFixed(2)} MiB per control`],
  ['browser RSS, 1 -> 10 controls', 'browser_rss_1', 'browser_rss_10', 'MiB', (a, b) => `+${((b - a) / 9).toFixed(1)} MiB per control`],
  ['browser PSS, 1 -> 10 controls', 'browser_pss_1', 'browser_pss_10', 'MiB', (a, b) => `+${((b - a) / 9).toFixed(1)} MiB per control`],
];
console.log('\nScaling:');
for (const [label, small, large, unit, describe] of scaling) {
  const parts = peers.map(([peer, name]) => {
    const a = median(samples[peer]?.[small]);
    const b = median(samples[peer]?.[large]);
    return `${name} ${number(a)} -> ${number(b)} ${unit} (${a === undefined || b === undefined || a === 0 ? '-' : describe(a, b)})`;
  });
  console.log(`${label}: ${parts.join('; ')}`);
}

// The chart: one row per figure, a bar per peer ratio on a logarithmic axis (1 in the middle of a
// range from 1/20 to 2), and the figure's target as a red mark on the peer it is measured against.
// Host memory per extra control has an absolute target and is shown in the scaling lines instead.
const targets = {
  dom_read: ['devtools', 1.1],
  dom_write: ['devtools', 1.1],
  html_1mb: ['playwright', 1],
  html_10mb: ['playwright', 1],
  create: ['playwright', 1],
  navigate: ['playwright', 1],
  pdf: ['playwright', 1],
  screenshot: ['playwright', 1],
};

function chart() {
  const esc = (t) => String(t).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  const [lo, hi] = [0.05, 2];
  const left = 300;
  const width = 420;
  const rowHeight = 34;
  const top = 40;
  const x = (r) => left + (width * Math.log(Math.min(hi, Math.max(lo, r)) / lo)) / Math.log(hi / lo);
  const colours = { devtools: '#4c78a8', playwright: '#f58518' };
  const out = [];
  const shown = figures.filter(([key]) => peers.some(([peer]) => peer !== 'lumiq' && median(samples[peer]?.[key]) !== undefined));
  const height = top + shown.length * rowHeight + 50;
  out.push(`<svg xmlns="http://www.w3.org/2000/svg" width="${left + width + 90}" height="${height}" font-family="sans-serif" font-size="12">`);
  out.push(`<rect width="100%" height="100%" fill="white"/>`);
  out.push(`<text x="10" y="20" font-size="14">Lumiq's figure divided by each peer's (medians, log scale; below 1: Lumiq is faster or smaller)</text>`);
  for (const tick of [0.05, 0.1, 0.25, 0.5, 1, 1.5, 2]) {
    const tx = x(tick).toFixed(1);
    out.push(`<line x1="${tx}" y1="${top - 5}" x2="${tx}" y2="${height - 40}" stroke="${tick === 1 ? '#000' : '#ddd'}"/>`);
    out.push(`<text x="${tx}" y="${height - 25}" text-anchor="middle">${tick}</text>`);
  }
  shown.forEach(([key, label], row) => {
    const y = top + row * rowHeight;
    out.push(`<text x="${left - 8}" y="${y + 17}" text-anchor="end">${esc(label)}</text>`);
    peers
      .filter(([peer]) => peer !== 'lumiq')
      .forEach(([peer, name], i) => {
        const l = median(samples.lumiq?.[key]);
        const p = median(samples[peer]?.[key]);
        if (l === undefined || p === undefined || p === 0) return;
        const r = l / p;
        const by = y + 4 + i * 13;
        const [x0, x1] = [x(1), x(r)].sort((a, b) => a - b);
        out.push(`<rect x="${x0.toFixed(1)}" y="${by}" width="${Math.max(1, x1 - x0).toFixed(1)}" height="11" fill="${colours[peer]}"><title>${esc(`${label}: Lumiq/${name} ${r.toFixed(2)}`)}</title></rect>`);
        out.push(`<text x="${left + width + 6}" y="${by + 10}" fill="${colours[peer]}">${r.toFixed(2)}</text>`);
        const target = targets[key];
        if (target && target[0] === peer) {
          const tx = x(target[1]).toFixed(1);
          out.push(`<line x1="${tx}" y1="${by - 2}" x2="${tx}" y2="${by + 13}" stroke="red" stroke-width="2"/>`);
        }
      });
  });
  const ly = height - 10;
  out.push(`<rect x="10" y="${ly - 9}" width="10" height="10" fill="${colours.devtools}"/><text x="24" y="${ly}">Lumiq/DevTools</text>`);
  out.push(`<rect x="130" y="${ly - 9}" width="10" height="10" fill="${colours.playwright}"/><text x="144" y="${ly}">Lumiq/Playwright</text>`);
  out.push(`<line x1="270" y1="${ly - 9}" x2="270" y2="${ly + 1}" stroke="red" stroke-width="2"/><text x="276" y="${ly}">target</text>`);
  out.push('</svg>');
  return out.join('\n') + '\n';
}

if (chartFile) {
  fs.writeFileSync(chartFile, chart());
  console.log(`\nChart: ${chartFile}`);
}

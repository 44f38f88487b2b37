// Playwright's side of the peer comparison: the same figures as the C++ peers, measured with
// playwright-core on the installed Chromium, headless. Writes its samples as JSON for table.js.
// Usage: node playwright_peer.js --origin URL --out FILE --work DIR [--mode timing|memory] [--scale X]
'use strict';
const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');

function parseOptions(argv) {
  const o = { mode: 'timing', scale: 1 };
  for (let i = 2; i + 1 < argv.length; i += 2) o[argv[i].replace(/^--/, '')] = argv[i + 1];
  if (!o.origin || !o.out || !o.work) {
    console.error('usage: playwright_peer.js --origin URL --out FILE --work DIR [--mode timing|memory] [--scale X]');
    process.exit(2);
  }
  o.scale = Number(o.scale);
  return o;
}

const options = parseOptions(process.argv);
const executablePath = process.env.LUMIQ_BENCH_PLAYWRIGHT_CHROMIUM || '/usr/bin/chromium';
const rounds = Object.fromEntries(
  Object.entries(JSON.parse(fs.readFileSync(path.join(__dirname, 'rounds.json'), 'utf8'))).map(([k, v]) => [
    k,
    Math.max(1, Math.floor(v * options.scale)),
  ]),
);
const results = { peer: 'playwright', samples: {}, info: { executablePath } };
const add = (figure, value) => (results.samples[figure] ||= []).push(value);

async function measure(figure, warmUp, count, round) {
  for (let i = 0; i < warmUp; ++i) await round(i);
  for (let i = 0; i < count; ++i) {
    const start = performance.now();
    await round(warmUp + i);
    add(figure, performance.now() - start);
  }
}

const pageUrl = (i) => `${options.origin}/page.html?n=${i}`;
const bigPageUrl = (mb) => `${options.origin}/big.html?mb=${mb}`;
const launch = () => chromium.launch({ executablePath, headless: true });
// The page size Lumiq's page has, so that screenshots and printing work on the same layout.
const viewportMatch = /^(\d+)x(\d+)$/.exec(process.env.LUMIQ_BENCH_VIEWPORT || '');
const viewport = viewportMatch ? { width: Number(viewportMatch[1]), height: Number(viewportMatch[2]) } : undefined;

function procField(file, name) {
  try {
    const line = fs
      .readFileSync(file, 'utf8')
      .split('\n')
      .find((l) => l.startsWith(name + ':'));
    return line ? parseInt(line.slice(name.length + 1), 10) : 0;
  } catch {
    return 0;
  }
}

function descendants(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const out = [];
  const queue = [root];
  while (queue.length) for (const child of children.get(queue.pop()) || []) out.push(child), queue.push(child);
  return out;
}

// The same readings as the C++ peers: the host's peak resident set, the summed resident and
// proportional sets of every process it started, in MiB.
function recordMemory(suffix) {
  add(`host_hwm_${suffix}`, procField('/proc/self/status', 'VmHWM') / 1024);
  const pids = descendants(process.pid);
  let rss = 0;
  let pss = 0;
  for (const pid of pids) {
    rss += procField(`/proc/${pid}/status`, 'VmRSS');
    pss += procField(`/proc/${pid}/smaps_rollup`, 'Pss');
  }
  add(`browser_rss_${suffix}`, rss / 1024);
  add(`browser_pss_${suffix}`, pss / 1024);
  results.info[`processes_${suffix}`] = pids.length;
}

async function runTiming() {
  // Cold start to a page that has answered a script; closing is not measured.
  for (let i = 0; i < 1 + rounds.create; ++i) {
    const start = performance.now();
    const browser = await launch();
    const page = await browser.newPage();
    await page.evaluate('1');
    const ms = performance.now() - start;
    if (i > 0) add('create', ms);
    await browser.close();
  }

  const browser = await launch();
  const page = await browser.newPage(viewport ? { viewport } : {});
  results.info.viewport = await page.evaluate('innerWidth + "x" + innerHeight');
  await measure('navigate', 3, rounds.navigate, (i) => page.goto(pageUrl(i)));
  await measure('script', 20, rounds.script, () => page.evaluate('1'));
  await measure('dom_read', 20, rounds.dom_read, () => page.$eval('#name', (e) => e.value));
  await measure('dom_write', 20, rounds.dom_write, (i) =>
    page.$eval('#name', (e, v) => { e.value = v; }, `value ${i}`),
  );
  results.info.dom_value = await page.$eval('#name', (e) => e.value);

  const pdf = path.join(options.work, 'playwright.pdf');
  const png = path.join(options.work, 'playwright.png');
  // The paper, margins and scale every peer prints with, so that all do the same work.
  const paper = { width: '8.5in', height: '11in', scale: 1, margin: { top: '0.4in', bottom: '0.4in', left: '0.4in', right: '0.4in' } };
  await measure('pdf', 1, rounds.pdf, () => page.pdf({ path: pdf, ...paper }));
  results.info.pdf_bytes = fs.statSync(pdf).size;
  await measure('screenshot', 2, rounds.screenshot, () => page.screenshot({ path: png }));
  results.info.png_bytes = fs.statSync(png).size;

  for (const mb of [1, 10]) {
    await page.goto(bigPageUrl(mb));
    let html = '';
    await measure(`html_${mb}mb`, 1, rounds[`html_${mb}mb`], async () => {
      html = await page.content();
    });
    results.info[`html_${mb}mb_chars`] = html.length;
  }
  await browser.close();
}

async function runMemory() {
  // Ten pages of one context, as ten controls on one profile share one browser and its storage.
  const browser = await launch();
  const context = await browser.newContext(viewport ? { viewport } : {});
  const pages = [];
  for (const count of [1, 10]) {
    while (pages.length < count) {
      const page = await context.newPage();
      pages.push(page);
      await page.goto(pageUrl(pages.length));
    }
    await new Promise((resolve) => setTimeout(resolve, 2000));
    recordMemory(String(count));
  }
  await browser.close();
}

(options.mode === 'memory' ? runMemory() : runTiming())
  .then(() => fs.writeFileSync(options.out, JSON.stringify(results, null, 1) + '\n'))
  .catch((error) => {
    console.error('playwright peer:', error);
    process.exit(1);
  });

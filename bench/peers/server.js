// The one page server of a benchmark run, shared by every peer: a small form page and large pages
// of a given size in MiB. Prints its port on the first line of its output and runs until its
// standard input closes.
'use strict';
const http = require('http');

const page =
  '<!DOCTYPE html><html><head><title>Bench</title></head><body>' +
  '<h1 id="heading">Lumiq bench</h1>' +
  '<input id="name" type="text" value="initial value">' +
  '<p>A small page for navigation, scripts, the DOM, printing and screenshots.</p>' +
  '</body></html>';

const bigPages = new Map();
function bigPage(megabytes) {
  if (!bigPages.has(megabytes)) {
    const target = megabytes * 1024 * 1024;
    const paragraph = (i) =>
      `<p id="p${i}">Paragraph ${i}: the quick brown fox jumps over the lazy dog, again and again.</p>\n`;
    const parts = ['<!DOCTYPE html><html><head><title>Big</title></head><body><input id="name" value="big">\n'];
    let size = parts[0].length;
    for (let i = 0; size < target; ++i) {
      const p = paragraph(i);
      parts.push(p);
      size += p.length;
    }
    parts.push('</body></html>');
    bigPages.set(megabytes, parts.join(''));
  }
  return bigPages.get(megabytes);
}

const server = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://localhost');
  let body = null;
  if (url.pathname === '/page.html') body = page;
  else if (url.pathname === '/big.html') body = bigPage(Math.max(1, Number(url.searchParams.get('mb')) || 1));
  if (body === null) {
    response.writeHead(404, { 'Content-Type': 'text/plain' });
    response.end('not found');
    return;
  }
  response.writeHead(200, {
    'Content-Type': 'text/html; charset=utf-8',
    'Cache-Control': 'no-store',
    'Content-Length': Buffer.byteLength(body),
  });
  response.end(body);
});

server.listen(0, '127.0.0.1', () => {
  bigPage(1);
  bigPage(10);
  process.stdout.write(`${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();

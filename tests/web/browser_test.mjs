// The viewer page in headless Chromium against the native build: each corpus
// file is dropped on the page, and the page must show the native host's
// object count and listing, save the bytes `gerberhost convert` saves, and
// draw what `gerberhost render --size WxH` draws (within the edge tolerance
// scripts/compare-renders allows between painters). Prints "N passed, N failed".
//
//   node browser_test.mjs --url URL --gerberhost PATH --corpus DIR [--chromium PATH]
//                         [--work DIR] [--bench FILE] [--screenshot FILE.png|.jpg]
//                         [--screenshot-files FILE,FILE...] [FILE...]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';

const here = path.dirname(new URL(import.meta.url).pathname);
const args = { chromium: '/usr/bin/chromium', files: [] };
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  if (a.startsWith('--')) args[a.slice(2)] = process.argv[++i];
  else args.files.push(a);
}
const require = createRequire(path.join(args.modules || process.cwd(), 'x.js'));
const { chromium } = require('playwright-core');

const work = args.work || fs.mkdtempSync(path.join(os.tmpdir(), 'web-test-'));
fs.mkdirSync(work, { recursive: true });
const files = args.files.length
  ? args.files
  : fs.readdirSync(args.corpus).filter((n) => !n.endsWith('.md')).sort()
      .map((n) => path.join(args.corpus, n));

function host(...command) {
  try {
    return { ok: true, out: execFileSync(args.gerberhost, command, { maxBuffer: 1 << 30 }) };
  } catch (error) {
    return { ok: false, out: Buffer.concat([error.stdout || Buffer.alloc(0), error.stderr || Buffer.alloc(0)]) };
  }
}

// An 8-bit RGB PNG of RGBA pixels (alpha dropped), rows unfiltered.
function rgbPng(width, height, rgba) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0, o = 0; y < height; y++) {
    raw[o++] = 0;
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      raw[o++] = rgba[i];
      raw[o++] = rgba[i + 1];
      raw[o++] = rgba[i + 2];
    }
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (kind, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(kind, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

async function fresh(page) {
  await page.goto(args.url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.gerberViewer !== undefined);
}

// Drops files on the page as a person's drag and drop does.
async function drop(page, list) {
  const payload = list.map((f) => ({ name: path.basename(f), data: fs.readFileSync(f).toString('base64') }));
  await page.evaluate((items) => {
    const transfer = new DataTransfer();
    for (const { name, data } of items) {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], name));
    }
    document.getElementById('drop').dispatchEvent(
      new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, payload);
  await page.waitForFunction((n) => {
    const v = window.gerberViewer;
    return v.layers.length === n && v.layers.every((l) => l.id || l.error) && document.body.dataset.busy === 'no';
  }, list.length, { timeout: 120000 });
}

async function downloadOf(page, click) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), click()]);
  return fs.readFileSync(await download.path());
}

const results = [];
const bench = [];
function record(name, ok, detail) {
  results.push({ name, ok });
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ': ' + detail : ''}`);
}

const browser = await chromium.launch({
  executablePath: args.chromium,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
});
try {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1400, height: 1000 } });
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));

  for (const file of files) {
    const name = path.basename(file);
    const stem = name.replace(/\.[^.]*$/, '');
    await fresh(page);
    await drop(page, [file]);
    const layer = await page.evaluate(() => {
      const l = window.gerberViewer.layers[0];
      return { id: l.id, count: l.count, error: l.error || null, loadMs: l.loadMs };
    });
    const listing = host('objects', file);
    if (!listing.ok) {
      // The native host refuses the file: the page must refuse it too.
      record(`${name} refused as natively`, !layer.id, layer.id ? `page loaded ${layer.count} objects` : '');
      continue;
    }
    if (!layer.id) {
      record(`${name} loads`, false, layer.error);
      continue;
    }
    const nativeLines = listing.out.toString('utf8').split('\n').filter((l) => l.length);
    const shown = await page.evaluate(
      (n) => window.gerberViewer.call('describe', { id: window.gerberViewer.layers[0].id, first: 0, count: n }),
      layer.count);
    const text = await page.locator('#layers li .facts').first().innerText();
    const countShown = text.includes(`${layer.count} objects`);
    const sameListing = shown.lines.length === nativeLines.length && shown.lines.every((l, i) => l === nativeLines[i]);
    record(`${name} objects`, layer.count === nativeLines.length && countShown && sameListing,
      `page ${layer.count}, native ${nativeLines.length}` + (sameListing ? '' : ', listings differ'));

    // Save as RS-274X: the download's bytes against gerberhost convert's.
    const saved = await downloadOf(page, () => page.locator('#layers li .save-gerber').first().click());
    const nativeSaved = path.join(work, stem + '.native.gbr');
    const converted = host('convert', file, '-o', nativeSaved);
    const sameBytes = converted.ok && Buffer.compare(saved, fs.readFileSync(nativeSaved)) === 0;
    record(`${name} saved bytes`, sameBytes, sameBytes ? `${saved.length} bytes` : `page ${saved.length} bytes, native ${converted.ok ? fs.statSync(nativeSaved).size : 'failed'}`);
    const saveMs = await page.evaluate(() => window.gerberViewer.layers[0].saveMs);

    // The drawing on the canvas against the native raster at the same size.
    const drawn = await page.evaluate(() => {
      const c = document.getElementById('board');
      if (c.dataset.mode !== 'module') return null;
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let s = '';
      for (let i = 0; i < d.length; i += 32768) s += String.fromCharCode.apply(null, d.subarray(i, i + 32768));
      return { width: c.width, height: c.height, data: btoa(s) };
    });
    if (!drawn) {
      record(`${name} drawn`, false, 'nothing on the canvas');
      continue;
    }
    const pagePng = path.join(work, stem + '.page.png');
    fs.writeFileSync(pagePng, rgbPng(drawn.width, drawn.height, Buffer.from(drawn.data, 'base64')));
    const nativePng = path.join(work, stem + '.native.png');
    const rendered = host('render', '--size', `${drawn.width}x${drawn.height}`, file, '-o', nativePng);
    if (!rendered.ok) {
      record(`${name} drawn`, false, 'native render failed: ' + rendered.out.toString().trim());
      continue;
    }
    const verdict = JSON.parse(execFileSync('python3', [path.join(here, 'compare.py'), nativePng, pagePng]).toString());
    record(`${name} drawn ${drawn.width}x${drawn.height}`, verdict.ok, verdict.summary);

    // Save as PNG gives a PNG of the canvas's size.
    const png = await downloadOf(page, () => page.click('#save-png'));
    const isPng = png.subarray(1, 4).toString('latin1') === 'PNG' &&
      png.readUInt32BE(16) === drawn.width && png.readUInt32BE(20) === drawn.height;
    record(`${name} save as PNG`, isPng, `${png.length} bytes`);
    bench.push({ name, bytes: fs.statSync(file).size, loadMs: layer.loadMs, saveMs });
  }

  // A layer stack: several files of one board, each in its role's colour.
  const board = ['kicad4_chibi_F_Cu.gbr', 'kicad2013_clockblock_F_SilkS.gbr']
    .map((n) => path.join(args.corpus, n)).filter((f) => fs.existsSync(f));
  if (board.length === 2) {
    await fresh(page);
    await drop(page, board);
    const stack = await page.evaluate(() => ({
      mode: document.getElementById('board').dataset.mode,
      roles: window.gerberViewer.layers.map((l) => l.role),
      items: document.querySelectorAll('#layers li').length,
    }));
    record('two files stacked by layer role', stack.mode === 'stack' && stack.items === 2 &&
      stack.roles[0] === 'top copper' && stack.roles[1] === 'top silkscreen', JSON.stringify(stack));
  }

  // A file that is not Gerber gets a message, not a broken page.
  const junk = path.join(work, 'notes.txt');
  fs.writeFileSync(junk, 'these are not the files you are looking for\n');
  await fresh(page);
  await drop(page, [junk]);
  const refused = await page.evaluate(() => window.gerberViewer.layers[0].error || '');
  record('not Gerber: the layer says why', /not/.test(refused), refused);

  record('no script errors on the page', pageErrors.length === 0, pageErrors.join('; '));

  if (args.screenshot) {
    await fresh(page);
    const shot = (args['screenshot-files'] || path.join(args.corpus, 'kicad4_chibi_F_Cu.gbr')).split(',');
    await drop(page, shot);
    // Small enough to keep in docs/: a JPEG when the name says so.
    await page.setViewportSize({ width: 1100, height: 800 });
    const jpeg = /\.jpe?g$/.test(args.screenshot);
    await page.screenshot({ path: args.screenshot, ...(jpeg ? { type: 'jpeg', quality: 45 } : {}) });
  }
} finally {
  await browser.close();
}

if (args.bench) fs.writeFileSync(args.bench, JSON.stringify(bench, null, 1));
const failed = results.filter((r) => !r.ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);

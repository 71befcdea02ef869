// Warm load and save times of the WebAssembly module in headless Chromium,
// measured in the viewer page's worker around the module's calls: the least,
// over BATCHES batches of at least 50 ms, of the mean time of one load (one
// save) in the batch; one JSON line per file.
//
//   node web-browser.mjs URL MODULES_DIR BATCHES FILE...
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [url, modules, batchText, ...files] = process.argv.slice(2);
const require = createRequire(path.join(modules, 'x.js'));
const { chromium } = require('playwright-core');
const batches = Math.max(1, Number(batchText));

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
});
try {
  const page = await browser.newPage();
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.gerberViewer !== undefined);
  // The engine compiles the module with its quick compiler first and its
  // optimising one later: every file runs once before anything is timed.
  const timeFile = (file, rounds) => page.evaluate(async ({ data, rounds }) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0)).buffer;
    const result = await window.gerberViewer.call('time', { bytes, batches: rounds, minMs: 50 }, [bytes]);
    return result.loadMs === undefined ? null : result;
  }, { data: fs.readFileSync(file).toString('base64'), rounds });
  for (const file of files) await timeFile(file, 1);
  for (const file of files) {
    const times = await timeFile(file, batches);
    console.log(JSON.stringify(times ? { file, ...times } : { file, failed: true }));
  }
} finally {
  await browser.close();
}

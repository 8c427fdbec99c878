// Writes a PNG of the control panel as Debian's chromium shows it through the
// stand-in's web page, cropped to the panel: node panel_picture.mjs OUT.png
// The Wine environment (WINEPREFIX, DISPLAY, a running wineserver) comes from
// the caller, as for the browser suite; scripts/screenshots runs it.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launchChromium } from './chromium.mjs';
import { Standin } from './standin.mjs';

const out = process.argv[2];
if (!out) {
  console.error('usage: node panel_picture.mjs OUT.png');
  process.exit(2);
}

// Fixed size and scale, so that the text wraps, and the picture comes out, the same each run.
const viewport = { width: 800, height: 600 };
const margin = 8;

const server = new Standin();
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrin-picture-'));
let browser;
try {
  await server.start(['/1']);
  browser = await launchChromium(profile, {
    viewport,
    deviceScaleFactor: 1,
    args: ['--hide-scrollbars'],
  });
  const page = browser.pages()[0] ?? (await browser.newPage());
  const response = await page.goto(server.panel);
  // A picture of an error page would be worse than none.
  const run = server.lines().find((l) => l.kind === 'request' && l.path === '/kestrin/');
  if (response.status() !== 200 || run?.kestrin !== 'ended') {
    throw new Error(`the panel page did not come from a finished Kestrin run (${response.status()})`);
  }
  for (const name of ['Stop', 'Restart']) {
    await page.getByRole('button', { name, exact: true }).waitFor({ state: 'visible', timeout: 10000 });
  }
  // The panel is the fragment's outer tables; the stand-in's own line above them is left out.
  const boxes = await page.locator('body > table').evaluateAll((tables) =>
    tables.map((t) => {
      const r = t.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }),
  );
  if (boxes.length !== 2) throw new Error(`expected the panel's two tables, found ${boxes.length}`);
  const left = Math.max(0, Math.floor(Math.min(...boxes.map((b) => b.left))) - margin);
  const top = Math.max(0, Math.floor(Math.min(...boxes.map((b) => b.top))) - margin);
  const right = Math.min(viewport.width, Math.ceil(Math.max(...boxes.map((b) => b.right))) + margin);
  const bottom = Math.ceil(Math.max(...boxes.map((b) => b.bottom))) + margin;
  await page.screenshot({
    path: out,
    clip: { x: left, y: top, width: right - left, height: bottom - top },
    animations: 'disabled',
    caret: 'hide',
    scale: 'css',
  });
} catch (error) {
  console.error(`${error.message}\n${server.diagnostics()}`);
  process.exitCode = 1;
} finally {
  await browser?.close();
  fs.rmSync(profile, { recursive: true, force: true });
  await server.stop();
}

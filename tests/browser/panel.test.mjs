// The control panel as a user lives it: Debian's chromium against the stand-in
// server under Wine, which runs the real Kestrin.exe for each request.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { launchChromium } from './chromium.mjs';
import { resultsDir, Standin } from './standin.mjs';

const stopText =
  'Stop the file-sharing service and exit Ardentel. This will also stop the plugin-system and exit all running plugins.';
const restartText = 'Exit Ardentel and then restart Ardentel again. This will also restart the plugin-system.';
const restartMessage =
  'Restarting Ardentel... Please click here in a few seconds to check if it has already been restarted.';

let profile;
let browser;

before(async () => {
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrin-chromium-'));
  browser = await launchChromium(profile);
});

after(async () => {
  await browser?.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

// Runs body against a fresh server folder and page; on failure the error carries the server's logs.
async function withServer(switches, body) {
  const server = new Standin();
  const page = await browser.newPage();
  try {
    await server.start(switches);
    await body(server, page);
  } catch (error) {
    error.message += `\n${server.diagnostics()}`;
    throw error;
  } finally {
    await page.close();
    await server.stop();
  }
}

const squash = (text) => text.replace(/\s+/g, ' ').trim();

// Clicks a panel button and answers its confirm; returns the prompt's text.
async function press(page, button, accept) {
  const prompt = new Promise((resolve) => {
    page.once('dialog', async (dialog) => {
      resolve(dialog.message());
      await (accept ? dialog.accept() : dialog.dismiss());
    });
  });
  await page.getByRole('button', { name: button, exact: true }).click();
  return prompt;
}

test('the panel shows both buttons beside their descriptions', async () => {
  await withServer(['/1'], async (server, page) => {
    const response = await page.goto(server.panel);
    assert.equal(response.status(), 200);
    const rows = [
      ['Stop', stopText],
      ['Restart', restartText],
    ];
    for (const [name, text] of rows) {
      const button = page.getByRole('button', { name, exact: true });
      await button.waitFor({ state: 'visible' });
      assert.equal(await button.getAttribute('value'), name);
      const description = page.locator('td', { hasText: text.slice(0, 30) }).last();
      assert.equal(squash(await description.innerText()), text);
      assert.ok(await description.isVisible());
      const b = await button.boundingBox();
      const d = await description.boundingBox();
      // Same row, description to the right of its button.
      assert.ok(d.x > b.x + b.width, `${name}: description not right of the button`);
      assert.ok(b.y + b.height / 2 > d.y && b.y + b.height / 2 < d.y + d.height, `${name}: not in one row`);
    }
    const stopBox = await page.getByRole('button', { name: 'Stop', exact: true }).boundingBox();
    const restartBox = await page.getByRole('button', { name: 'Restart', exact: true }).boundingBox();
    assert.ok(stopBox.y < restartBox.y, 'Stop comes above Restart');
    // The server ran Kestrin with an empty argument text.
    const run = server.lines().find((l) => l.kind === 'request' && l.path === '/kestrin/');
    assert.equal(run.query, '');
    assert.equal(run.kestrin, 'ended');
    fs.mkdirSync(resultsDir, { recursive: true });
    await page.screenshot({ path: path.join(resultsDir, 'panel.png'), fullPage: true });
  });
});

test('Stop with its confirm dismissed sends nothing and changes nothing', async () => {
  await withServer(['/1'], async (server, page) => {
    await page.goto(server.panel);
    const before = page.url();
    const sent = [];
    // Only what could reach the plugin; a late favicon request is no submission.
    page.on('request', (request) => {
      if (new URL(request.url()).pathname !== '/favicon.ico') sent.push(request.url());
    });
    assert.equal(await press(page, 'Stop', false), 'Exit Ardentel?');
    await sleep(1000);
    assert.deepEqual(sent, []);
    assert.equal(page.url(), before);
    assert.equal(squash(await page.locator('body').innerText()).includes(stopText), true);
    const requests = server.lines().filter((l) => l.kind === 'request' && l.path === '/kestrin/');
    assert.deepEqual(requests.map((l) => l.query), ['']);
    assert.equal(server.lines().filter((l) => l.kind === 'close').length, 0);
    assert.equal(await server.answers(), 200);
  });
});

for (const [switches, titles] of [
  [['/1'], ['Ardentel']],
  [['/NT'], ['Ardentel', 'Ardentel - NT Service']],
]) {
  test(`Restart accepted closes the ${switches.join(' ')} server and a new one answers`, async () => {
    await withServer(switches, async (server, page) => {
      await page.goto(server.panel);
      const oldPid = server.pid;
      assert.equal(await press(page, 'Restart', true), 'Restart Ardentel?');
      const clicked = Date.now();
      await page.waitForURL((url) => url.search === '?action=Restart', { timeout: 10000 });
      assert.equal(new URL(page.url()).pathname, '/kestrin/');
      assert.equal(squash(await page.locator('body').innerText()).includes(restartMessage), true);
      const here = page.getByRole('link', { name: 'here', exact: true });
      assert.equal(await here.getAttribute('href'), '../');

      const fresh = await server.waitFor(
        (l) => l.kind === 'start' && l.pid !== oldPid,
        Math.max(0, 10000 - (Date.now() - clicked)),
      );
      assert.ok(fresh, 'no new server within 10 s of the click');
      const closes = server.lines().filter((l) => l.kind === 'close');
      assert.deepEqual(
        closes.map((l) => [l.pid, l.title, l.sent]),
        titles.map((title) => [oldPid, title, '1']),
      );
      const restarted = `\\plugins\\kestrin\\..\\..\\Ardentel.exe" ${switches[0]}`;
      assert.ok(fresh.line.endsWith(restarted), fresh.line);
      // The old server let go of the port before the new one started, which tries it once.
      const listen = await server.waitFor((l) => l.kind.startsWith('listen') && l.pid === fresh.pid, 8000);
      assert.equal(listen?.kind, 'listen');
      assert.ok(listen.t - fresh.t < 1000, `the new server needed ${listen.t - fresh.t} ms to bind`);
      assert.ok(await server.waitFor((l) => l.kind === 'exit' && l.pid === oldPid, 3000), 'the old server still runs');

      const response = await Promise.all([page.waitForNavigation(), here.click()]).then(([r]) => r);
      assert.equal(response.status(), 200);
      assert.equal(page.url(), server.base);
      assert.equal(await page.locator('h1').innerText(), 'Ardentel');
      const served = server.lines().filter((l) => l.kind === 'request' && l.path === '/');
      assert.deepEqual(served.map((l) => l.pid), [fresh.pid]);
    });
  });
}

test('Stop accepted says so and the server exits about 3 s later', async () => {
  await withServer(['/1'], async (server, page) => {
    await page.goto(server.panel);
    assert.equal(await press(page, 'Stop', true), 'Exit Ardentel?');
    await page.waitForURL((url) => url.search === '?action=Stop', { timeout: 10000 });
    assert.equal(squash(await page.locator('body').innerText()).includes('Ardentel has already exited.'), true);
    const request = server.lines().find((l) => l.kind === 'request' && l.query === 'action=Stop');
    const exit = await server.waitFor((l) => l.kind === 'exit', 10000);
    assert.ok(exit, 'the server did not exit');
    const after = exit.t - request.t;
    assert.ok(after >= 2900 && after < 6000, `exited ${after} ms after the request`);
    assert.equal(await server.answers(), 0);
    await sleep(500);
    assert.equal(server.lines().filter((l) => l.kind === 'start').length, 1);
  });
});

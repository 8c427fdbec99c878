// Two restart requests close together, as from a double click or a second tab: both Kestrin
// runs found the first server's windows. The first run's close stops the server's plugin
// system, which ends the second run in its wait, and the first run's waiter starts one new
// server once the old one has ended. One server answers, and a stop then ends it. No browser
// needed.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { Standin } from './standin.mjs';

const restartMessage = 'Restarting Ardentel... Please click <a href="../">here</a>';
const stopMessage = 'Ardentel has already exited.';

// Polls check until it returns true; false when timeoutMs passed first.
async function until(check, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (check()) return true;
    if (Date.now() >= deadline) return false;
    await sleep(100);
  }
}

// The servers of a log, one per start line, each with the lines it logged after its start:
// Windows hands a freed process id out again, so a pid alone does not name one server.
// `late` collects the lines that came from no running server.
function servers(lines) {
  const all = [];
  const current = new Map();
  const late = [];
  for (const line of lines) {
    if (line.kind === 'start') {
      const server = { pid: line.pid, lines: [line] };
      all.push(server);
      current.set(line.pid, server);
      continue;
    }
    const server = current.get(line.pid);
    if (!server || server.lines.some((l) => l.kind === 'exit')) late.push(line);
    else server.lines.push(line);
  }
  const has = (server, kind) => server.lines.some((l) => l.kind === kind);
  return { all: all.map((s) => ({ ...s, has: (kind) => has(s, kind) })), late };
}

test('two restarts 0.3 s apart leave one listening server, and a stop ends every server', async () => {
  const server = new Standin();
  try {
    const first = await server.start(['/1']);

    const requests = [server.get(`${server.panel}?action=Restart`, 15000)];
    await sleep(300);
    requests.push(server.get(`${server.panel}?action=Restart`, 15000));
    for (const answer of await Promise.all(requests)) {
      assert.equal(answer.status, 200);
      assert.ok(answer.body.includes(restartMessage), answer.body);
    }
    const runs = server.lines().filter((l) => l.kind === 'request' && l.query === 'action=Restart');
    assert.deepEqual(
      runs.map((l) => [l.pid, l.kestrin]),
      [
        [first.pid, 'running'],
        [first.pid, 'running'],
      ],
    );

    // Each run waits five seconds; a server that cannot get the port gives up at once.
    // Settled: no Kestrin runs, every server started has logged so (a new process logs its start
    // a moment after it exists) and listens or has given up.
    const settled = () => {
      if (server.processes('Kestrin.exe').length > 0) return false;
      const log = servers(server.lines()).all;
      const running = log.filter((s) => !s.has('exit'));
      return (
        server.processes('Ardentel.exe').length === running.length &&
        log.every((s) => s.has('listen') || (s.has('listen-failed') && s.has('exit')))
      );
    };
    assert.ok(await until(settled, 25000), 'a server neither listens nor gave up');

    const before = servers(server.lines());
    assert.ok(before.all.length >= 2, 'no server was started again');
    const alive = before.all.filter((s) => !s.has('exit'));
    assert.equal(alive.length, 1, `servers still running: ${alive.map((s) => s.pid)}`);
    const [survivor] = alive;
    assert.ok(survivor.has('listen'), 'the one server left does not listen');

    const panel = await server.get(server.panel, 5000);
    assert.equal(panel.status, 200);
    assert.ok(panel.body.includes('value="Stop"') && panel.body.includes('value="Restart"'), panel.body);
    const served = server.lines().filter((l) => l.kind === 'request' && l.path === '/kestrin/' && l.query === '');
    assert.deepEqual(
      served.map((l) => l.pid),
      [survivor.pid],
    );

    const stop = await server.get(`${server.panel}?action=Stop`, 5000);
    assert.equal(stop.status, 200);
    assert.ok(stop.body.includes(stopMessage), stop.body);
    const allExited = () => servers(server.lines()).all.every((s) => s.has('exit'));
    assert.ok(await until(allExited, 10000), 'a server still runs after the stop');
    const after = servers(server.lines());
    assert.deepEqual(after.late, [], 'lines from servers that had exited, a close among them?');
    assert.equal(after.all.length, before.all.length, 'the stop started a server');
    assert.equal(await server.answers(), 0);
    assert.ok(await until(() => server.processes('Ardentel.exe').length === 0, 5000), 'a server process remains');
  } catch (error) {
    error.message += `\n${server.diagnostics()}`;
    throw error;
  } finally {
    await server.stop();
  }
});

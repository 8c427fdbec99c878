// A throw-away server folder with the stand-in as Ardentel.exe and the real
// Kestrin.exe in plugins/kestrin/, run under Wine. The Wine environment
// (WINEPREFIX, DISPLAY, a running wineserver) comes from the caller.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = process.env.KESTRIN_BUILD_DIR ?? path.join(repo, 'build/win32');
export const resultsDir = process.env.KESTRIN_RESULTS ?? path.join(repo, 'build/test-results');

let layouts = 0;

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// One line of standin.log: "kind key=value ...", where line=, title= and query= run to the end.
export function parseLine(text) {
  const kind = text.split(' ', 1)[0];
  const fields = { kind };
  const rest = text.slice(kind.length);
  const free = rest.match(/ (line|title|query)=(.*)$/);
  const head = free ? rest.slice(0, free.index) : rest;
  for (const m of head.matchAll(/ ([a-z-]+)=(\S*)/g)) fields[m[1]] = m[2];
  if (free) fields[free[1]] = free[2];
  for (const key of ['pid', 't', 'status', 'port']) if (key in fields) fields[key] = Number(fields[key]);
  return fields;
}

export class Standin {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), `kestrin-browser-${process.pid}-${++layouts}-`));
    this.hostDir = path.join(this.root, 'Ardentel');
    fs.mkdirSync(path.join(this.hostDir, 'plugins/kestrin'), { recursive: true });
    fs.copyFileSync(path.join(buildDir, 'standin.exe'), path.join(this.hostDir, 'Ardentel.exe'));
    fs.copyFileSync(path.join(buildDir, 'Kestrin.exe'), path.join(this.hostDir, 'plugins/kestrin/Kestrin.exe'));
    this.consolePath = path.join(this.root, 'console.log');
  }

  get base() {
    return `http://127.0.0.1:${this.port}/`;
  }

  get panel() {
    return `${this.base}kestrin/`;
  }

  // Starts "Ardentel.exe <switch>" and waits until it listens.
  async start(switches) {
    this.port = await freePort();
    fs.writeFileSync(path.join(this.hostDir, 'standin.port'), `${this.port}\r\n`);
    // A file, not a pipe: Wine's own services would hold a pipe open.
    const out = fs.openSync(this.consolePath, 'a');
    const child = spawn('wine', [path.join(this.hostDir, 'Ardentel.exe'), ...switches], {
      cwd: this.hostDir,
      stdio: ['ignore', out, out],
      detached: true,
    });
    fs.closeSync(out);
    child.unref();
    const listen = await this.waitFor((l) => l.kind === 'listen' || l.kind === 'listen-failed', 30000);
    if (listen?.kind !== 'listen') throw new Error(`the stand-in did not listen\n${this.diagnostics()}`);
    this.pid = listen.pid;
    return listen;
  }

  lines() {
    let text = '';
    try {
      text = fs.readFileSync(path.join(this.hostDir, 'standin.log'), 'utf8');
    } catch {
      return [];
    }
    return text.split('\n').filter(Boolean).map(parseLine);
  }

  // The first log line that matches, waiting up to timeoutMs; undefined when none came.
  async waitFor(match, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const line = this.lines().find(match);
      if (line || Date.now() >= deadline) return line;
      await sleep(50);
    }
  }

  async answers(url = this.base) {
    return (await this.get(url, 3000)).status;
  }

  // A GET of url: its status and body; status 0 when nothing answered within timeoutMs.
  async get(url, timeoutMs) {
    try {
      const response = await fetch(url, { signal: AbortSignal.timeout(timeoutMs) });
      return { status: response.status, body: await response.text() };
    } catch {
      return { status: 0, body: '' };
    }
  }

  // Linux pids of the running Wine processes of this folder that run program ("Ardentel.exe",
  // "Kestrin.exe"): the first argument of a Wine process's command line is its program's path, in
  // Unix or Windows form, and every process of the folder works in it or below it.
  processes(program) {
    const runs = (p) => p.command.split('\0', 1)[0].split(/[\\/]/).pop().toLowerCase() === program.toLowerCase();
    return this.#folderProcesses().filter(runs).map((p) => p.pid);
  }

  #folderProcesses() {
    const name = path.basename(this.root);
    const found = [];
    for (const entry of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const command = fs.readFileSync(`/proc/${entry}/cmdline`, 'latin1');
        if (command.includes(name) || fs.readlinkSync(`/proc/${entry}/cwd`).startsWith(this.root)) {
          found.push({ pid: Number(entry), command });
        }
      } catch {
        // ended meanwhile
      }
    }
    return found;
  }

  diagnostics() {
    const read = (p) => {
      try {
        return fs.readFileSync(p, 'utf8');
      } catch {
        return '(none)\n';
      }
    };
    return `--- standin.log\n${read(path.join(this.hostDir, 'standin.log'))}--- console\n${read(this.consolePath)}`;
  }

  // Ends every process started from this folder: the servers and any Kestrin run.
  async stop() {
    for (let round = 0; round < 20; ++round) {
      const pids = this.#folderProcesses().map((p) => p.pid);
      if (pids.length === 0) break;
      for (const pid of pids) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {}
      }
      await sleep(100);
    }
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

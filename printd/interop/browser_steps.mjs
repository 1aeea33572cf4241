// SPDX-License-Identifier: Apache-2.0
// Drives tillkit-printd from a real browser: headless Chromium (Debian's) loads a page that uses the
// real qz-tray.js, served over http or https on localhost, and runs the steps of qz_steps.mjs inside
// it through the DevTools protocol; control steps go to the virtual printer from here. Output lines
// as qz_steps.mjs writes them.
//
//   node browser_steps.mjs --port P --secure-port S --control C --scheme http|https --printd PROGRAM STEPS.json
//
// For https the page's server certificate comes from a CA made here, and Chromium reads a throw-away
// NSS database (its HOME is a temporary folder) holding that CA and the service's own, put there by
// `tillkit-printd install-ca --nssdb`. The page's origin is allowed with `tillkit-printd allow`.
import { createRequire } from 'node:module';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { controlStep } from './vprinter_control.mjs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const WebSocket = require('ws');
const here = path.dirname(new URL(import.meta.url).pathname);

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
const port = Number(option('--port'));
const securePort = Number(option('--secure-port') || 0);
const controlPort = Number(option('--control') || 0);
const scheme = option('--scheme') || 'http';
const printd = option('--printd');
const steps = JSON.parse(fs.readFileSync(args[args.length - 1], 'utf8'));
const out = (object) => process.stdout.write(JSON.stringify(object) + '\n');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'printd-browser-'));
const home = path.join(work, 'home');
const nssdb = path.join(home, '.pki', 'nssdb');
fs.mkdirSync(nssdb, { recursive: true });

function openssl(...a) {
  execFileSync('openssl', a, { cwd: work, stdio: 'ignore' });
}

// The page's server: the page, and the client library from the npm package.
async function servePage() {
  const files = {
    '/': ['text/html', fs.readFileSync(path.join(here, 'browser', 'index.html'))],
    '/page.js': ['text/javascript', fs.readFileSync(path.join(here, 'browser', 'page.js'))],
    '/qz-tray.js': ['text/javascript', fs.readFileSync(require.resolve('qz-tray'))],
  };
  const handler = (request, response) => {
    const file = files[new URL(request.url, 'http://localhost').pathname];
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': file[0] }).end(file[1]);
  };
  let server;
  if (scheme === 'https') {
    openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'page-ca.key', '-out', 'page-ca.crt',
            '-days', '2', '-subj', '/CN=printd browser test page CA', '-addext', 'basicConstraints=critical,CA:TRUE');
    openssl('req', '-new', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'page.key', '-out', 'page.csr', '-subj',
            '/CN=localhost');
    fs.writeFileSync(path.join(work, 'page.ext'), 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n');
    openssl('x509', '-req', '-in', 'page.csr', '-CA', 'page-ca.crt', '-CAkey', 'page-ca.key', '-set_serial', '7',
            '-days', '2', '-extfile', 'page.ext', '-out', 'page.crt');
    execFileSync('certutil', ['-N', '--empty-password', '-d', 'sql:' + nssdb]);
    execFileSync('certutil', ['-A', '-d', 'sql:' + nssdb, '-n', 'page CA', '-t', 'C,,', '-i',
                              path.join(work, 'page-ca.crt')]);
    // The service's CA, as a shop installs it.
    execFileSync(printd, ['install-ca', '--nssdb', nssdb, '--no-system'], { stdio: 'ignore' });
    server = https.createServer({ key: fs.readFileSync(path.join(work, 'page.key')),
                                  cert: fs.readFileSync(path.join(work, 'page.crt')) }, handler);
  } else {
    server = http.createServer(handler);
  }
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

// A minimal DevTools client: one browser connection, commands by id, one page session.
class DevTools {
  constructor(url) {
    this.ws = new WebSocket(url, { perMessageDeflate: false, maxPayload: 256 * 1024 * 1024 });
    this.next = 1;
    this.pending = new Map();
    this.ws.on('message', (data) => {
      const message = JSON.parse(data.toString());
      const waiting = message.id && this.pending.get(message.id);
      if (!waiting) return;
      this.pending.delete(message.id);
      if (message.error) waiting.reject(new Error(message.error.message));
      else waiting.resolve(message.result);
    });
  }
  open() { return new Promise((resolve, reject) => { this.ws.on('open', resolve); this.ws.on('error', reject); }); }
  send(method, params = {}, sessionId = undefined) {
    const id = this.next++;
    this.ws.send(JSON.stringify({ id, method, params, sessionId }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }
}

function startChromium() {
  const chromium = spawn('chromium', ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
                                      '--no-default-browser-check', '--remote-debugging-port=0',
                                      '--user-data-dir=' + path.join(work, 'profile'), 'about:blank'],
                         { env: { ...process.env, HOME: home }, stdio: ['ignore', 'ignore', 'pipe'] });
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Chromium did not start: ' + text)), 30000);
    chromium.stderr.on('data', (d) => {
      text += d;
      const match = text.match(/DevTools listening on (ws:\/\/\S+)/);
      if (match) {
        clearTimeout(timer);
        resolve({ chromium, url: match[1] });
      }
    });
    chromium.on('exit', (code) => reject(new Error('Chromium ended (' + code + '): ' + text)));
  });
}


let chromium = null;
let server = null;
try {
  server = await servePage();
  const origin = `${scheme}://localhost:${server.address().port}`;
  execFileSync(printd, ['allow', origin]);
  const started = await startChromium();
  chromium = started.chromium;
  const devtools = new DevTools(started.url);
  await devtools.open();
  const { targetId } = await devtools.send('Target.createTarget', {
    url: `${origin}/?insecure=${port}&secure=${securePort}` });
  const { sessionId } = await devtools.send('Target.attachToTarget', { targetId, flatten: true });
  const evaluate = (expression) => devtools.send('Runtime.evaluate',
    { expression, awaitPromise: true, returnByValue: true }, sessionId);
  for (let i = 0; i < 300; ++i) {
    const ready = await evaluate('typeof window.step === "function" && typeof qz === "object"');
    if (ready.result && ready.result.value === true) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  for (let i = 0; i < steps.length; ++i) {
    const step = steps[i];
    try {
      let result = null;
      if (step.do === 'control') {
        result = await controlStep(controlPort, step);
      } else {
        const answer = await evaluate(`window.step(${JSON.stringify(step)})`);
        if (answer.exceptionDetails) {
          const e = answer.exceptionDetails.exception;
          throw new Error(e && e.description ? e.description.split('\n')[0].replace(/^Error: /, '') : answer.exceptionDetails.text);
        }
        result = answer.result.value === undefined ? null : answer.result.value;
      }
      out({ step: i, ok: true, result });
    } catch (e) {
      out({ step: i, ok: false, error: e.message });
    }
  }
} catch (e) {
  out({ setup: false, error: e.message });
} finally {
  if (chromium && chromium.exitCode === null) {
    const ended = new Promise((resolve) => chromium.on('exit', resolve));
    chromium.kill('SIGKILL');
    await ended;  // its profile folder is written to until it is gone
  }
  if (server) server.close();
  try {
    fs.rmSync(work, { recursive: true, force: true });
  } catch (e) {
    process.stderr.write('cannot remove ' + work + ': ' + e.message + '\n');
  }
}
process.exit(0);

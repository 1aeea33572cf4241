// SPDX-License-Identifier: Apache-2.0
// Drives tillkit-printd with the real qz-tray client under Node (ws as its WebSocket), step by step,
// for the print service's tests and benchmark. Each step's outcome is one JSON line on stdout;
// printer events as they arrive are lines {"event": ...}.
//
//   node qz_steps.mjs --port PORT [--secure-port PORT] [--control PORT] STEPS.json
//
// Steps (a JSON array):
//   {"do":"connect", "client":"2.3"|"2.2", "origin":"https://shop.example", "secure":true (wss://), "cert":PEM-FILE, "key":KEY-FILE,
//    "alg":"SHA512", "badSignature":true}
//   any step may carry "clockOffsetMs": the client's clock is that far off while it runs
//   {"do":"call", "call":"find"|"getDefault"|"details"|"version"|"print"|"startListening"|"stopListening"|
//    "getStatus"|"networkInfo"|"device"|"hostname", "args":[...]}
//        print's args: [printer, options, data]
//   {"do":"control", "line":"paper out"}            a command to the virtual printer's control port
//   {"do":"control", "line":"status", "until":"drawer open", "timeoutMs":10000}   again until the answer says so
//   {"do":"waitEvent", "statusText":"PAPER_OUT", "timeoutMs":10000}
//   {"do":"sleep", "ms":500}
//   {"do":"shell", "command":"cupsdisable Q"}        a command line, its standard output the result
//   {"do":"disconnect"}
//   {"do":"load", "connections":50, "receipts":20, "printer":"Front", "client":"2.3", "origin":...}
//        each connection sends its receipts without waiting ("C<c> R<r>" and a cut each)
//   {"do":"latency", "jobs":1000, "bytes":2048, "printer":"Front"}   on the connected client: each receipt
//        sent once the last was accepted; the milliseconds from qz.print() to its promise, as percentiles;
//        with "picture": FILE and "format": "image"|"pdf" the receipt is that file, as pixel printing
//   {"do":"raw", "origin":..., "messages":[TEXT or {"bigBytes":N, "uid":"u1"}], "replies":N}
//        a plain WebSocket connection: sends the messages, collects N replies
import { createRequire } from 'node:module';
import { execSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { controlStep } from './vprinter_control.mjs';

const require = createRequire(import.meta.url);
const WebSocket = require('ws');

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
const port = Number(option('--port'));
const securePort = Number(option('--secure-port') || 0);
const controlPort = Number(option('--control') || 0);
const steps = JSON.parse(fs.readFileSync(args[args.length - 1], 'utf8'));
const events = [];
let eventsSeen = 0;
const realNow = Date.now;

const out = (object) => process.stdout.write(JSON.stringify(object) + '\n');
// The client logs to the console: keep standard output for the steps' lines (QZ_STEPS_DEBUG=1 shows the log).
for (const level of ['log', 'info', 'warn', 'error', 'debug', 'trace']) {
  console[level] = (...parts) => { if (process.env.QZ_STEPS_DEBUG) process.stderr.write(parts.join(' ') + '\n'); };
}

// A fresh copy of the client: each holds one connection.
function newClient(release, origin) {
  const name = release === '2.2' ? 'qz-tray-2.2' : 'qz-tray';
  const path = require.resolve(name);
  delete require.cache[path];
  const qz = require(path);
  class OriginWebSocket extends WebSocket {
    constructor(address, protocols) {
      super(address, protocols, origin ? { origin } : {});
    }
  }
  qz.api.setWebSocketType(OriginWebSocket);
  qz.api.setPromiseType((resolver) => new Promise(resolver));
  qz.api.setSha256Type((data) => crypto.createHash('sha256').update(data).digest('hex'));
  return qz;
}

async function connect(step) {
  const qz = newClient(step.client, step.origin);
  if (step.cert) {
    const pem = fs.readFileSync(step.cert, 'utf8');
    qz.security.setCertificatePromise((resolve) => resolve(pem));
  }
  if (step.key) {
    const key = fs.readFileSync(step.key, 'utf8');
    const alg = step.alg || 'SHA512';
    qz.security.setSignatureAlgorithm(alg);
    // As the client's documentation shows: the page's signer gets the text to sign and returns base64.
    qz.security.setSignaturePromise((toSign) => (resolve) => {
      const text = step.badSignature ? toSign + 'x' : toSign;
      resolve(crypto.createSign(alg).update(text).sign(key, 'base64'));
    });
  }
  qz.printers.setPrinterCallbacks((event) => events.push(event));
  // As an https page connects: wss:// only.
  const ports = step.secure ? { secure: [securePort], insecure: [] } : { insecure: [port], secure: [] };
  await qz.websocket.connect({ host: 'localhost', port: ports, usingSecure: !!step.secure, keepAlive: 0 });
  return qz;
}

async function call(qz, name, a = []) {
  switch (name) {
    case 'version': return qz.api.getVersion(a[0]);
    case 'find': return qz.printers.find(a[0]);
    case 'getDefault': return qz.printers.getDefault();
    case 'details': return qz.printers.details();
    case 'startListening': return qz.printers.startListening(a[0]);
    case 'stopListening': return qz.printers.stopListening();
    case 'getStatus': return qz.printers.getStatus();
    case 'networkInfo': return qz.websocket.getNetworkInfo();
    case 'device': return qz.networking.device();
    case 'hostname': return qz.networking.hostname();
    case 'print': return qz.print(qz.configs.create(a[0], a[1] || {}), a[2]);
    default: throw new Error('unknown call ' + name);
  }
}


async function waitEvent(step) {
  const deadline = realNow() + (step.timeoutMs || 10000);
  while (realNow() < deadline) {
    for (; eventsSeen < events.length; ++eventsSeen) {
      const e = events[eventsSeen];
      if (e.statusText === step.statusText && (!step.printer || e.printerName === step.printer)) {
        ++eventsSeen;
        return e;
      }
    }
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('no ' + step.statusText + ' event within ' + (step.timeoutMs || 10000) + ' ms');
}

async function load(step) {
  const clients = [];
  for (let c = 0; c < step.connections; ++c) clients.push(await connect({ client: step.client, origin: step.origin }));
  const started = realNow();
  const outcomes = await Promise.all(clients.map((qz, c) => {
    const prints = [];
    for (let r = 0; r < step.receipts; ++r) {
      const text = `${step.text || 'RECEIPT'} C${c} R${r}\n`.padEnd(step.bytes || 0, '.') + '\n\x1dV\x01';
      prints.push(qz.print(qz.configs.create(step.printer), [{ type: 'raw', format: 'command', flavor: 'plain', data: text }])
        .then(() => 'ok', (e) => e.message));
    }
    return Promise.all(prints);
  }));
  const seconds = (realNow() - started) / 1000;
  for (const qz of clients) await qz.websocket.disconnect();
  const flat = outcomes.flat();
  return { accepted: flat.filter((o) => o === 'ok').length, errors: flat.filter((o) => o !== 'ok'), seconds };
}

async function latency(qz, step) {
  const times = [];
  const picture = step.picture ? fs.readFileSync(step.picture).toString('base64') : null;
  for (let j = 0; j < step.jobs; ++j) {
    const item = picture ? { type: 'pixel', format: step.format, flavor: 'base64', data: picture }
                         : `LATENCY ${j}\n`.padEnd(step.bytes - 4, '.') + '\n\x1dV\x01';
    const started = process.hrtime.bigint();
    await qz.print(qz.configs.create(step.printer), [item]);
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return { jobs: times.length, medianMs: at(0.5), p99Ms: at(0.99), maxMs: times[times.length - 1] };
}

function raw(step) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://localhost:${port}/`, step.origin ? { origin: step.origin } : {});
    const replies = [];
    const timer = setTimeout(() => resolve({ replies, open: ws.readyState === WebSocket.OPEN, timedOut: true }), step.timeoutMs || 10000);
    ws.on('open', () => {
      for (const m of step.messages) {
        if (typeof m === 'string') ws.send(m);
        else ws.send(`{"call":"printers.find","params":{"query":"${'x'.repeat(m.bigBytes)}"},"uid":"${m.uid}"}`);
      }
    });
    ws.on('message', (data) => {
      replies.push(JSON.parse(data.toString()));
      if (replies.length >= step.replies) {
        clearTimeout(timer);
        const open = ws.readyState === WebSocket.OPEN;
        ws.close();
        resolve({ replies, open });
      }
    });
    ws.on('unexpected-response', (request, response) => {
      clearTimeout(timer);
      resolve({ refused: response.statusCode });
    });
    ws.on('error', (e) => { clearTimeout(timer); reject(e); });
  });
}

let qz = null;
for (let i = 0; i < steps.length; ++i) {
  const step = steps[i];
  // A step may run on a clock that is off (a signed request with an old timestamp).
  if (step.clockOffsetMs) Date.now = () => realNow() + step.clockOffsetMs;
  try {
    let result = null;
    switch (step.do) {
      case 'connect': qz = await connect(step); break;
      case 'call': result = await call(qz, step.call, step.args); break;
      case 'control': result = await controlStep(controlPort, step); break;
      case 'waitEvent': result = await waitEvent(step); break;
      case 'sleep': await new Promise((r) => setTimeout(r, step.ms)); break;
      case 'shell': result = execSync(step.command, { encoding: 'utf8' }); break;
      case 'disconnect': await qz.websocket.disconnect(); qz = null; break;
      case 'load': result = await load(step); break;
      case 'latency': result = await latency(qz, step); break;
      case 'raw': result = await raw(step); break;
      default: throw new Error('unknown step ' + step.do);
    }
    out({ step: i, ok: true, result: result === undefined ? null : result });
  } catch (e) {
    out({ step: i, ok: false, error: e && e.message !== undefined ? e.message : String(e) });
  }
  Date.now = realNow;
}
for (const event of events) out({ event });
if (qz) await qz.websocket.disconnect().catch(() => {});
process.exit(0);

// SPDX-License-Identifier: Apache-2.0
// Runs one step of the print service's tests inside a real browser page, with the page's own
// WebSocket, origin and certificate checks (browser_steps.mjs sends the steps over DevTools).
const events = [];
let eventsSeen = 0;
const params = new URLSearchParams(location.search);

async function call(name, a) {
  switch (name) {
    case 'version': return qz.api.getVersion(a[0]);
    case 'find': return qz.printers.find(a[0]);
    case 'getDefault': return qz.printers.getDefault();
    case 'details': return qz.printers.details();
    case 'startListening': return qz.printers.startListening(a[0]);
    case 'stopListening': return qz.printers.stopListening();
    case 'getStatus': return qz.printers.getStatus();
    case 'print': return qz.print(qz.configs.create(a[0], a[1] || {}), a[2]);
    default: throw new Error('unknown call ' + name);
  }
}

async function waitEvent(step) {
  const deadline = Date.now() + (step.timeoutMs || 10000);
  while (Date.now() < deadline) {
    for (; eventsSeen < events.length; ++eventsSeen) {
      if (events[eventsSeen].statusText === step.statusText) return events[eventsSeen++];
    }
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('no ' + step.statusText + ' event');
}

window.step = async (step) => {
  switch (step.do) {
    case 'connect': {
      qz.printers.setPrinterCallbacks((event) => events.push(event));
      // The client's own choice: wss:// from an https page, ws:// from an http page.
      const port = { secure: [Number(params.get('secure'))], insecure: [Number(params.get('insecure'))] };
      await qz.websocket.connect({ host: 'localhost', port, keepAlive: 0 });
      document.getElementById('state').textContent = 'connected';
      return location.protocol;
    }
    case 'call': return await call(step.call, step.args || []);
    case 'waitEvent': return await waitEvent(step);
    case 'sleep': await new Promise((r) => setTimeout(r, step.ms)); return null;
    case 'disconnect': await qz.websocket.disconnect(); return null;
    default: throw new Error('unknown step ' + step.do);
  }
};

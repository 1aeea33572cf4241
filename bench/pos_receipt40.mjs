// SPDX-License-Identifier: Apache-2.0
// The same receipt with the npm library node-thermal-printer (bytes only, no status), for
// bench/pos_library_bench.sh. Usage: node pos_receipt40.mjs PORT  (run with NODE_PATH at its node_modules)
import { createRequire } from 'node:module';

const require = createRequire(process.env.NODE_PATH + '/');
const { ThermalPrinter, PrinterTypes } = require('node-thermal-printer');

const printer = new ThermalPrinter({ type: PrinterTypes.EPSON, interface: `tcp://127.0.0.1:${process.argv[2]}` });
for (let i = 1; i <= 40; ++i) {
  const price = `${String(i % 10).padStart(2)}.${String((i * 7) % 100).padStart(2, '0')}`;
  printer.println(`Item ${String(i).padStart(2, '0')}                          ${price}`);
}
printer.alignCenter();
printer.printQR('https://example.com/r/42', { cellSize: 8, correction: 'M', model: 2 });
printer.cut();
await printer.execute();

// SPDX-License-Identifier: Apache-2.0
// Writes the 2D symbol commands of three npm ESC/POS libraries as byte files, for the virtual
// printer's interoperation test. Run with the libraries installed beside this file
// (`npm ci` here): node make_fixtures.mjs OUT_DIR
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import ReceiptPrinterEncoder from '@point-of-sale/receipt-printer-encoder';

const require = createRequire(import.meta.url);
const { ThermalPrinter, PrinterTypes } = require('node-thermal-printer');
// The printer alone: the package's index also loads its device adapters, whose serial one needs the
// optional serialport package, which npm leaves out where Node.js is older than serialport asks
// (Debian 12 has Node.js 18; serialport 13 wants 20).
const EscposPrinter = require('escpos/printer');

const out = process.argv[2] || '.';
const url = 'https://pay.tillkit.example/r/0042?amount=45.14';
const ticket = 'TICKET 0042 GATE B';

// node-thermal-printer, Epson type: GS ( k for QR Code (model 2, cell size, level) and PDF417.
{
  const printer = new ThermalPrinter({ type: PrinterTypes.EPSON, interface: 'tcp://127.0.0.1:9' });
  printer.printQR(url, { cellSize: 4, correction: 'M', model: 2 });
  printer.newLine();
  printer.pdf417(ticket, { width: 3, rowHeight: 3, columns: 4 });
  printer.newLine();
  fs.writeFileSync(path.join(out, 'node-thermal-printer.bin'), printer.getBuffer());
}

// @point-of-sale/receipt-printer-encoder, ESC/POS: GS ( k for QR Code and PDF417.
{
  const encoder = new ReceiptPrinterEncoder({ language: 'esc-pos' });
  const bytes = encoder.initialize().qrcode(url, { model: 2, size: 4, errorlevel: 'q' }).newline()
      .pdf417(ticket, { columns: 4, width: 3, height: 3 }).newline().encode();
  fs.writeFileSync(path.join(out, 'receipt-printer-encoder.bin'), Buffer.from(bytes));
}

// escpos (node-escpos): QR Code in the GS Z / ESC Z form.
{
  const device = { open(cb) { cb && cb(); }, write(data, cb) { cb && cb(); } };
  const printer = new EscposPrinter(device);
  printer.qrcode(url, 3, 'M', 4);
  printer.text('');
  fs.writeFileSync(path.join(out, 'escpos.bin'), printer.buffer.flush());
}

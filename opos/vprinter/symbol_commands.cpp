// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/symbol_commands.h"

namespace vprinter {

namespace {

// Turns the bytes of the 2D symbol commands into an Outcome: a symbol to print, notes on what was
// refused, or nothing when a setting was simply taken. Function splits off symbology and function
// number and hands the rest to the handler of that symbology, which changes its own settings
// struct, replaces its stored data, or copies both into a SymbolToPrint. SelectType and PrintNow
// form a second path that takes settings and data from the call itself and shares only
// esc_z_type_. A refused parameter leaves the earlier setting in place. Encoding happens later, so
// data too long for its symbol is not noticed here.
constexpr int kPdf417 = 48, kQr = 49, kMaxiCode = 50, kDataBar = 51, kComposite = 52, kAztec = 53,
              kDataMatrix = 54;
// These three mean the same in all four handlers. The setup functions stay literal numbers because
// their meaning changes with the symbology: 66 is the row count for PDF417, but shape and size for
// DataMatrix and mode and layers for Aztec.
constexpr int kStore = 80, kPrint = 81, kSizeQuery = 82;

using Outcome = SymbolCommands::Outcome;

// Leaves `print` empty, so returning this from a handler both reports the problem and prints
// nothing.
Outcome Noted(std::string text) {
  Outcome o;
  o.notes.push_back(std::move(text));
  return o;
}

// Parameter i of a function, or -1 when the command is too short to hold it.
int Param(std::string_view p, size_t i) {
  // The cast keeps bytes from 128 up positive. With a signed char, 0xFF would otherwise come out
  // as -1 and look like a missing parameter.
  return i < p.size() ? static_cast<unsigned char>(p[i]) : -1;
}

std::string FunctionName(int cn, int fn) {
  return "GS ( k function " + std::to_string(cn) + "/" + std::to_string(fn);
}

// Sets `target` from a parameter within [low, high]; notes the parameter otherwise.
Outcome SetInRange(int& target, int value, int low, int high, const char* what) {
  // Both ends are allowed: for the QR module size, 1-16, a 16 is stored, while 17 gives a note and
  // the old size stays.
  if (value < low || value > high)
    return Noted(std::string(what) + " " + std::to_string(value) + " is outside " +
                 std::to_string(low) + "-" + std::to_string(high) + "; the setting is kept");
  target = value;
  return {};
}

// QR error correction from ESC Z: the letters L M Q H, or 0-3 as digits or numbers.
int QrLevelOf(int r) {
  // One switch can take all three spellings because their values do not overlap: numbers 0-3,
  // digits 48-51, letters from 72 up. The result uses the same 0-3 scale as function 69 of QR
  // Code, and -1 lets PrintNow refuse the command.
  switch (r) {
    case 'L':
    case 'l':
    case 0:
    case '0': return 0;
    case 'M':
    case 'm':
    case 1:
    case '1': return 1;
    case 'Q':
    case 'q':
    case 2:
    case '2': return 2;
    case 'H':
    case 'h':
    case 3:
    case '3': return 3;
    default: return -1;
  }
}

}  // namespace

Outcome SymbolCommands::Function(std::string_view body) {
  const int cn = Param(body, 0), fn = Param(body, 1);
  // Bytes are read in order, so a present fn means cn is there too. This check must come before
  // substr(2), which throws on a body shorter than two bytes.
  if (fn < 0) return Noted("GS ( k shorter than its symbology and function; skipped");
  const std::string_view p = body.substr(2);
  switch (cn) {
    case kPdf417: return Pdf417Function(fn, p);
    case kQr: return QrFunction(fn, p);
    case kDataMatrix: return DataMatrixFunction(fn, p);
    case kAztec: return AztecFunction(fn, p);
    // The three known but unsupported symbologies get their own cases only so that the note can
    // name them; the effect is the same as for an unknown one.
    case kMaxiCode: return Noted("MaxiCode (GS ( k symbology 50) is not on this printer; skipped");
    case kDataBar:
      return Noted("GS1 DataBar (GS ( k symbology 51) is not on this printer; skipped");
    case kComposite:
      return Noted("composite symbols (GS ( k symbology 52) are not on this printer; skipped");
    default: return Noted("GS ( k symbology " + std::to_string(cn) + " is unknown; skipped");
  }
}

Outcome SymbolCommands::Pdf417Function(int fn, std::string_view p) {
  Pdf417& s = pdf417_;
  const int n = Param(p, 0);
  // Printing is the one function that needs no parameter. For the others this check also
  // guarantees that p is not empty, which substr(1) in the store case relies on.
  if (n < 0 && fn != kPrint)
    return Noted(FunctionName(kPdf417, fn) + " without its parameter; skipped");
  switch (fn) {
    case 65: return SetInRange(s.columns, n, 0, 30, "PDF417 columns");
    case 66:
      // 0 is let through as "no fixed row count"; 1, 2 and anything above 90 are refused.
      if (n != 0 && (n < 3 || n > 90))
        return Noted("PDF417 rows " + std::to_string(n) +
                     " are neither 0 nor 3-90; the setting is kept");
      s.rows = n;
      return {};
    case 67: return SetInRange(s.module, n, 2, 8, "PDF417 module width");
    case 68: return SetInRange(s.row_ratio, n, 2, 8, "PDF417 row height");
    case 69: {
      // A missing second byte reads as -1, which fits neither range below and so ends in the note.
      const int value = Param(p, 1);
      // Mode 48 gives a fixed level as a digit: 53 becomes level 5.
      if (n == 48 && value >= 48 && value <= 56) {
        s.level = value - 48;
      } else if (n == 49 && value >= 1 && value <= 40) {
        // -1 marks that the ratio counts, since the encoder uses any level of 0 or more first. A
        // ratio of 15 asks for correction codewords of 150 % of the data.
        s.level = -1;
        s.ratio = value;
      } else {
        return Noted("PDF417 error correction " + std::to_string(n) + "/" + std::to_string(value) +
                     " is unknown; the setting is kept");
      }
      return {};
    }
    case 70:
      if (n > 1 && n != 48 && n != 49)
        return Noted("PDF417 option " + std::to_string(n) + " is unknown; the setting is kept");
      // Both the number 1 and the digit '1' (49) switch truncation on; 0 and '0' switch it off.
      s.truncated = n == 1 || n == 49;
      return {};
    // The first byte is a parameter, not data, and is dropped unchecked. With nothing after it the
    // stored data becomes empty, which the encoder later refuses.
    case kStore: s.data.assign(p.substr(1)); return {};
    case kPrint: {
      Outcome o;
      SymbolToPrint job;
      job.symbol.kind = SymbolKind::Pdf417;
      job.symbol.pdf_columns = s.columns;
      job.symbol.pdf_rows = s.rows;
      job.symbol.pdf_level = s.level;
      job.symbol.pdf_ratio = s.ratio;
      job.symbol.pdf_truncated = s.truncated;
      // Copied, not moved, so that function 81 can print the same data again.
      job.data = s.data;
      job.module_width = s.module;
      // Worked out at print time, so functions 67 and 68 may come in either order. The defaults
      // give 3 * 3 = 9 dots.
      job.row_height = s.module * s.row_ratio;
      o.print = std::move(job);
      return o;
    }
    case kSizeQuery: return Noted("PDF417 size information is not sent");
    default: return Noted(FunctionName(kPdf417, fn) + " is unknown; skipped");
  }
}

Outcome SymbolCommands::QrFunction(int fn, std::string_view p) {
  Qr& s = qr_;
  const int n = Param(p, 0);
  if (n < 0 && fn != kPrint)
    return Noted(FunctionName(kQr, fn) + " without its parameter; skipped");
  switch (fn) {
    case 65:
      if (n < 49 || n > 51)
        return Noted("QR Code model " + std::to_string(n) + " is not 49-51; the setting is kept");
      // 49, 50 and 51 become 1, 2 and 3, where 3 stands for Micro QR.
      s.model = n - 48;
      return {};
    case 67: return SetInRange(s.module, n, 1, 16, "QR Code module size");
    case 69:
      if (n < 48 || n > 51)
        return Noted("QR Code error correction " + std::to_string(n) +
                     " is not 48-51; the setting is kept");
      s.level = n - 48;
      return {};
    case kStore: s.data.assign(p.substr(1)); return {};
    case kPrint: return PrintQr();
    case kSizeQuery: return Noted("QR Code size information is not sent");
    default: return Noted(FunctionName(kQr, fn) + " is unknown; skipped");
  }
}

// Model 1 symbols are printed as model 2, which every reader reads: libzint encodes model 2 only.
// Micro QR has no level H; it prints at Q.
Outcome SymbolCommands::PrintQr() const {
  Outcome o;
  SymbolToPrint job;
  job.symbol.kind = qr_.model == 3 ? SymbolKind::MicroQr : SymbolKind::QrCode;
  job.symbol.qr_level = qr_.level;
  if (qr_.model == 1) o.notes.push_back("QR Code model 1 is printed as model 2");
  if (qr_.model == 3 && qr_.level == 3) {
    o.notes.push_back("Micro QR has no error correction H; printed with Q");
    // Only the job is lowered; qr_.level stays at H and applies again once the model is set back
    // to 2.
    job.symbol.qr_level = 2;
  }
  job.data = qr_.data;
  job.module_width = job.row_height = qr_.module;
  o.print = std::move(job);
  return o;
}

Outcome SymbolCommands::DataMatrixFunction(int fn, std::string_view p) {
  DataMatrix& s = data_matrix_;
  const int n = Param(p, 0);
  if (n < 0 && fn != kPrint)
    return Noted(FunctionName(kDataMatrix, fn) + " without its parameter; skipped");
  switch (fn) {
    case 66: {
      // Columns come before rows in the command. Testing rows alone is enough below, because a
      // missing columns byte means the rows byte is missing too.
      const int columns = Param(p, 1), rows = Param(p, 2);
      if ((n != 48 && n != 49) || rows < 0)
        return Noted("DataMatrix symbol type " + std::to_string(n) +
                     " is unknown or short; the setting is kept");
      // Only the upper limit is checked here. A size that does not exist, such as 11 x 11, is
      // stored and refused when the symbol is encoded.
      if (columns > 144 || rows > 144)
        return Noted("DataMatrix has at most 144 columns and rows; the setting is kept");
      s.rectangle = n == 49;
      s.columns = columns;
      s.rows = rows;
      return {};
    }
    case 67: return SetInRange(s.module, n, 2, 16, "DataMatrix module size");
    case kStore: s.data.assign(p.substr(1)); return {};
    case kPrint: {
      Outcome o;
      SymbolToPrint job;
      job.symbol.kind = SymbolKind::DataMatrix;
      job.symbol.dm_rectangle = s.rectangle;
      job.symbol.dm_columns = s.columns;
      job.symbol.dm_rows = s.rows;
      job.data = s.data;
      job.module_width = job.row_height = s.module;
      o.print = std::move(job);
      return o;
    }
    case kSizeQuery: return Noted("DataMatrix size information is not sent");
    default: return Noted(FunctionName(kDataMatrix, fn) + " is unknown; skipped");
  }
}

Outcome SymbolCommands::AztecFunction(int fn, std::string_view p) {
  Aztec& s = aztec_;
  const int n = Param(p, 0);
  if (n < 0 && fn != kPrint)
    return Noted(FunctionName(kAztec, fn) + " without its parameter; skipped");
  switch (fn) {
    case 66: {
      const int layers = Param(p, 1);
      if ((n != 48 && n != 49) || layers < 0)
        return Noted("Aztec mode " + std::to_string(n) +
                     " is unknown or short; the setting is kept");
      // The layer limit depends on the mode in the same command, so 5 layers are accepted with
      // mode 48 and refused with 49. 0 leaves the size open.
      if (layers > (n == 49 ? 4 : 32))
        return Noted("Aztec " + std::string(n == 49 ? "compact" : "full-range") +
                     " symbols have no " + std::to_string(layers) + " layers; the setting is kept");
      s.compact = n == 49;
      s.layers = layers;
      return {};
    }
    case 67: return SetInRange(s.module, n, 2, 16, "Aztec module size");
    case 69: return SetInRange(s.percent, n, 5, 95, "Aztec error correction");
    case kStore: s.data.assign(p.substr(1)); return {};
    case kPrint: {
      Outcome o;
      SymbolToPrint job;
      job.symbol.kind = SymbolKind::Aztec;
      job.symbol.az_compact = s.compact;
      job.symbol.az_layers = s.layers;
      job.symbol.az_percent = s.percent;
      // The encoder's highest step is 50 %, so 60 prints as 50 and is noted. With a fixed layer
      // count the percentage is not used at all, hence no note.
      if (s.layers == 0 && s.percent > 50)
        o.notes.push_back("Aztec error correction above 50 % is printed with 50 %");
      job.data = s.data;
      job.module_width = job.row_height = s.module;
      o.print = std::move(job);
      return o;
    }
    case kSizeQuery: return Noted("Aztec size information is not sent");
    default: return Noted(FunctionName(kAztec, fn) + " is unknown; skipped");
  }
}

Outcome SymbolCommands::SelectType(int n) {
  // Takes the plain numbers only; the digit '0' (48) is refused.
  if (n < 0 || n > 2)
    return Noted("GS Z " + std::to_string(n) + " is no 2D symbology (0-2); the choice is kept");
  esc_z_type_ = n;
  return {};
}

// Being const, it leaves the settings and data stored through GS ( k as they were. Each refusal
// returns from inside its case and drops the data.
Outcome SymbolCommands::PrintNow(int v, int r, int k, std::string data, int barcode_module) const {
  Outcome o;
  SymbolToPrint job;
  job.data = std::move(data);
  switch (esc_z_type_) {
    case 0:  // PDF417: v columns, r error correction level, k row height in module widths
      if (v > 30 || r > 8 || k < 2 || k > 8)
        return Noted("ESC Z PDF417 with columns " + std::to_string(v) + ", level " +
                     std::to_string(r) + ", row height " + std::to_string(k) +
                     " is outside 0-30, 0-8, 2-8; skipped");
      job.symbol.kind = SymbolKind::Pdf417;
      job.symbol.pdf_columns = v;
      job.symbol.pdf_level = r;
      job.module_width = barcode_module;
      // With a module width of 2 dots and k = 3, each row is 6 dots high.
      job.row_height = barcode_module * k;
      break;
    case 1:  // DataMatrix: v rows, r columns (0 rows: the smallest square), k module size
      if (k < 1 || k > 16 || v > 144 || r > 144)
        return Noted("ESC Z DataMatrix with rows " + std::to_string(v) + ", columns " +
                     std::to_string(r) + ", module " + std::to_string(k) +
                     " is outside its range; skipped");
      job.symbol.kind = SymbolKind::DataMatrix;
      if (v != 0) job.symbol.dm_rows = v;
      job.symbol.dm_columns = r;
      // Equal numbers ask for a square, including 0 and 0; 16 rows with 36 columns ask for a
      // rectangle.
      job.symbol.dm_rectangle = v != r;
      job.module_width = job.row_height = k;
      break;
    // Only type 2 arrives here, since SelectType lets nothing above 2 through.
    default: {  // QR Code: v version (0: the smallest), r error correction L M Q H, k module size
      const int level = QrLevelOf(r);
      if (v > 40 || level < 0 || k < 1 || k > 16)
        return Noted("ESC Z QR Code with version " + std::to_string(v) + ", error correction " +
                     std::to_string(r) + ", module " + std::to_string(k) +
                     " is outside its range; skipped");
      job.symbol.kind = SymbolKind::QrCode;
      job.symbol.qr_version = v;
      job.symbol.qr_level = level;
      job.module_width = job.row_height = k;
      break;
    }
  }
  o.print = std::move(job);
  return o;
}

}  // namespace vprinter

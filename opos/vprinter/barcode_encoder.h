// SPDX-License-Identifier: Apache-2.0
// The bars of a GS k barcode: its data checked the way the printer checks it, then encoded by libzint
// into a row of modules, plus the human-readable text printed with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vprinter {

enum class Symbology { UpcA, UpcE, Ean13, Ean8, Code39, Itf, Codabar, Code93, Code128 };

// The symbology of GS k m (0–6 terminated by NUL, 65–73 with a length byte), if this printer has it.
std::optional<Symbology> SymbologyOfCommand(int m);
const char* SymbologyName(Symbology s);

struct EncodedBarcode {
  std::vector<uint8_t> modules;  // 1 = bar, one entry per narrowest module
  std::string human_readable;    // printable ASCII
};

struct BarcodeResult {
  std::optional<EncodedBarcode> barcode;
  std::string error;  // why the data was refused, when it was
};

// `data` is the data bytes of GS k exactly as sent (for Code 128 with its {A {B {C code-set prefixes).
BarcodeResult EncodeBarcode(Symbology symbology, std::string_view data);

}  // namespace vprinter

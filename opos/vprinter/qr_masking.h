// SPDX-License-Identifier: Apache-2.0
// The choice of a QR Code's data mask by the penalty rules of ISO/IEC 18004 (§7.8.3), made on one
// matrix that libzint drew with mask 000. libzint's own choice draws and scores the symbol eight times
// and takes most of the time a QR code costs the renderer; here one encoding serves all eight masks,
// since a mask only inverts data modules and rewrites the format information.
#pragma once

#include "opos/vprinter/symbol_encoder.h"

namespace vprinter {

// Re-masks `qr` (a QR Code model 2 drawn with mask 000) with the mask of lowest penalty. False, with
// `qr` unchanged, when its format information does not read as mask 000.
bool ChooseQrMask(SymbolMatrix& qr);

// The matrix with data mask `mask` (0-7) in place of mask 000, format information included. False,
// with `qr` unchanged, when its format information does not read as mask 000.
bool ApplyQrMask(SymbolMatrix& qr, int mask);

// The penalty score of a whole symbol: N1 (runs), N2 (2×2 blocks), N3 (finder-like patterns, the
// quiet zone counted as light) and N4 (the share of dark modules).
int QrMaskPenalty(const SymbolMatrix& qr);

}  // namespace vprinter

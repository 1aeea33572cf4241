// SPDX-License-Identifier: Apache-2.0
// A long receipt that uses what the printer can do: sizes, emphasis, underline, alignment, Chinese
// text, a paper-wide logo, nine barcodes and (with_symbols) a QR code and a PDF417 symbol. The sample
// of the docs and the benchmark's workload. It ends with a partial cut (GS V 1).
#pragma once

#include <string>

namespace vprinter {

std::string SampleReceipt(int paper_dots = 576, bool with_symbols = true);

}  // namespace vprinter

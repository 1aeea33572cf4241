// SPDX-License-Identifier: Apache-2.0
// The printer description (PPD) readers: the print platform's (paper geometry) and the CUPS filter's
// (cutter and cut settings), and the filter's job options. Any text gives settings or an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/common/filter_settings.h"
#include "platform/print/printer_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto geometry = tillkit::print::ParsePrinterDescription(text, error);
  if (!geometry && error.empty()) __builtin_trap();  // a refusal always says why
  tillfilter::FilterSettings settings;
  tillfilter::ReadDescription(text, settings);
  tillfilter::ReadJobOptions(text.c_str(), settings);
  return 0;
}

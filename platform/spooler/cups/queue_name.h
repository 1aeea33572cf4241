// SPDX-License-Identifier: Apache-2.0
// The CUPS queue name of a kit printer, made from its printer name.
//
// CUPS takes queue names of at most 127 bytes without control characters, space, DEL, '/', '\\',
// '?', '\'', '"' or '#', and compares them without regard to case; a printer name such as
// "KT-21 (copy 1)" is refused as written (it stays whole in printer-info). The queue name keeps the
// printer name's letters, digits, '-', '.' and '_' and its non-ASCII characters (UTF-8); every run of
// other characters becomes one '_' ("KT-21_copy_1"), none at the ends. A name taken by another queue,
// without regard to case, gets "_2", "_3" ... A name left empty becomes "printer".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tillkit::spooler::cups {

inline constexpr std::size_t kMaxQueueNameBytes = 127;

// printer_name in UTF-8; taken: the names of the queues there are.
std::string QueueNameFor(std::string_view printer_name, const std::vector<std::string>& taken);

}  // namespace tillkit::spooler::cups

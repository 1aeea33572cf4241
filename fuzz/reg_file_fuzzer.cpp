// SPDX-License-Identifier: Apache-2.0
// Registry script files (.reg) as `reg import` and harvo read them: any bytes give the file's
// operations or an error with its line, and what was read without deletions is written back in the
// same format to a file that reads to the same keys and values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/reg_file.h"

using namespace tillkit::registry;

namespace {

// The keys and values of a script in file order, or false when it deletes anything (a written export
// holds no deletions) or sets a value outside a key.
bool KeysOf(const RegFileContent& content, std::vector<RegFileKey>& keys) {
  for (const auto& op : content.ops) {
    std::string name = op.root;
    for (const auto& element : op.path) name += "\\" + element;
    if (op.kind == HiveOp::CreateKey)
      keys.push_back({name, {}});
    else if (op.kind == HiveOp::SetValue && !keys.empty() && keys.back().name == name)
      keys.back().values.push_back(op.value);
    else
      return false;
  }
  return true;
}

bool Same(const std::vector<RegFileKey>& a, const std::vector<RegFileKey>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].name != b[k].name || a[k].values.size() != b[k].values.size()) return false;
    for (std::size_t i = 0; i < a[k].values.size(); ++i) {
      const RegValue &x = a[k].values[i], &y = b[k].values[i];
      if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const RegFileContent read =
      ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read.ok) {
    if (read.error.empty()) __builtin_trap();  // a refusal says why
    return 0;
  }
  std::vector<RegFileKey> keys;
  if (!KeysOf(read, keys)) return 0;
  const RegFileContent again = ParseRegFile(WriteRegFile(keys, read.format));
  std::vector<RegFileKey> keys_again;
  if (!again.ok || again.format != read.format || !KeysOf(again, keys_again) ||
      !Same(keys, keys_again))
    __builtin_trap();
  return 0;
}

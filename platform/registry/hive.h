// SPDX-License-Identifier: Apache-2.0
// The in-memory tree of one registry hive: keys with their values in creation order and their subkeys
// in name order, names compared without regard to case and kept in the case they were created with.
//
// Every change to a hive is a sequence of HiveOps; the same ops are replayed when the hive file is read,
// so a change made here and a change read back from the file take one path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry/reg_name.h"

namespace tillkit::registry {

struct RegValue {
  std::string name;  // empty: the key's default value
  std::uint32_t type = 0;
  std::string data;  // the exact bytes
};

class RegKey {
 public:
  explicit RegKey(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }

  // Values in creation order.
  const std::vector<RegValue>& values() const { return values_; }
  const RegValue* FindValue(std::string_view name) const;
  // Sets a value: an existing one keeps its place and the case of its name, a new one goes last.
  void SetValue(std::string_view name, std::uint32_t type, std::string data);
  // Deletes a value; removed and position (when given) get it and the place it had.
  bool DeleteValue(std::string_view name, RegValue* removed = nullptr,
                   std::size_t* position = nullptr);
  // Puts a value back at a place (at most the number of values), as DeleteValue took it out.
  void InsertValue(std::size_t position, RegValue value);

  // Subkeys in case-insensitive name order.
  const std::vector<std::unique_ptr<RegKey>>& subkeys() const { return subkeys_; }
  RegKey* FindSubkey(std::string_view name) const;
  // The subkey of that name, created when missing; created reports which happened.
  RegKey* AddSubkey(std::string_view name, bool* created = nullptr);
  bool DeleteSubkey(std::string_view name);
  // Takes a subkey out with everything below it (nullptr when there is none), and puts one back in
  // its place; a subkey of the same name must not exist.
  std::unique_ptr<RegKey> DetachSubkey(std::string_view name);
  void AttachSubkey(std::unique_ptr<RegKey> key);

  // A deep copy: the key with its values and every key below it.
  std::unique_ptr<RegKey> Clone() const;

 private:
  long ValueIndex(std::string_view name) const;
  std::size_t SubkeyPosition(std::string_view folded) const;
  void IndexValues();
  RegKey* InsertSubkey(std::size_t pos, std::string folded, std::unique_ptr<RegKey> key);

  std::string name_;
  std::vector<RegValue> values_;
  // Folded value name -> position, kept only for keys with many values (class keys hold thousands).
  std::unordered_map<std::string, std::size_t> value_index_;
  std::vector<std::unique_ptr<RegKey>> subkeys_;
  std::vector<std::string> subkey_folded_;  // folded names, parallel to subkeys_
  // Folded name -> subkey, kept only for keys with many subkeys (a class key holds thousands).
  std::unordered_map<std::string, RegKey*> subkey_index_;
};

// A key path below the hive root: its name elements, as written.
using KeyPath = std::vector<std::string>;

// Splits a backslash-separated path; empty elements (doubled or trailing backslashes) are dropped.
// A GBK character is never split, even when its second byte is a backslash.
KeyPath SplitKeyPath(std::string_view path);

// Calls fn(element) for each non-empty element of a path, as SplitKeyPath splits it; stops early and
// returns false when fn does.
template <typename Fn>
bool ForEachElement(std::string_view path, Fn&& fn) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size()) {
      if (GbkCharacterLength(path, i) == 2) {
        ++i;
        continue;
      }
      if (path[i] != '\\') continue;
    }
    if (i > start && !fn(path.substr(start, i - start))) return false;
    start = i + 1;
  }
  return true;
}

// One elementary change of a hive.
struct HiveOp {
  enum Kind { CreateKey, SetValue, DeleteValue, DeleteKey } kind;
  KeyPath path;
  RegValue value;  // SetValue: the value; DeleteValue: its name
};

class Hive {
 public:
  Hive() : root_(std::make_unique<RegKey>("")) {}
  explicit Hive(std::unique_ptr<RegKey> root) : root_(std::move(root)) {}

  RegKey& root() { return *root_; }
  const RegKey& root() const { return *root_; }
  RegKey* Find(const KeyPath& path) const;
  // The key at path, created with every missing level.
  RegKey* Ensure(const KeyPath& path);

  // Applies one op as the registry editor imports it: a value set on a missing key creates the key,
  // deleting what does not exist does nothing.
  void Apply(const HiveOp& op);
  void Clear() { root_ = std::make_unique<RegKey>(""); }
  // Swaps in another root key (the tree below it included) and returns the one it replaced.
  std::unique_ptr<RegKey> ReplaceRoot(std::unique_ptr<RegKey> root) {
    root_.swap(root);
    return root;
  }
  // A deep copy, changed apart from this one (a transaction works on one).
  Hive Clone() const;

 private:
  std::unique_ptr<RegKey> root_;
};

}  // namespace tillkit::registry

// SPDX-License-Identifier: Apache-2.0
#include "platform/registry/hive.h"

#include <algorithm>

#include "platform/registry/reg_name.h"

namespace tillkit::registry {
namespace {
// Below this many values a linear search is cheaper than keeping an index.
constexpr std::size_t kIndexThreshold = 32;  // a device key has 19 values
}  // namespace

// An empty index means that none is kept, not that the key has no values, so the code must never
// leave a partly filled one: a name missing from it is reported as absent without a look at the
// values.
long RegKey::ValueIndex(std::string_view name) const {
  if (!value_index_.empty()) {
    auto it = value_index_.find(FoldName(name));
    return it == value_index_.end() ? -1 : static_cast<long>(it->second);
  }
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (NamesEqual(values_[i].name, name)) return static_cast<long>(i);
  }
  return -1;
}

const RegValue* RegKey::FindValue(std::string_view name) const {
  const long i = ValueIndex(name);
  return i < 0 ? nullptr : &values_[static_cast<std::size_t>(i)];
}

// Rebuilds from nothing, as the stored positions may all have shifted. Below the threshold the map
// stays empty, which sends ValueIndex back to the linear search.
void RegKey::IndexValues() {
  value_index_.clear();
  if (values_.size() < kIndexThreshold) return;
  value_index_.reserve(values_.size() * 2);
  for (std::size_t i = 0; i < values_.size(); ++i)
    value_index_.emplace(FoldName(values_[i].name), i);
}

void RegKey::SetValue(std::string_view name, std::uint32_t type, std::string data) {
  const long i = ValueIndex(name);
  if (i >= 0) {
    values_[static_cast<std::size_t>(i)].type = type;
    values_[static_cast<std::size_t>(i)].data = std::move(data);
    return;
  }
  values_.push_back(RegValue{std::string(name), type, std::move(data)});
  // An existing index needs only the new last position. The 32nd value is the one that first
  // builds it, over all values.
  if (!value_index_.empty()) {
    value_index_.emplace(FoldName(name), values_.size() - 1);
  } else if (values_.size() >= kIndexThreshold) {
    IndexValues();
  }
}

bool RegKey::DeleteValue(std::string_view name, RegValue* removed, std::size_t* position) {
  const long i = ValueIndex(name);
  if (i < 0) return false;
  // Moved out before the erase destroys it; the element left behind is only a husk until then.
  if (removed) *removed = std::move(values_[static_cast<std::size_t>(i)]);
  if (position) *position = static_cast<std::size_t>(i);
  values_.erase(values_.begin() + i);
  if (!value_index_.empty()) {
    // Later values move up one place.
    value_index_.erase(FoldName(name));
    // With 40 values and number 10 deleted, positions 11 to 39 become 10 to 38. This walks the
    // whole index, so a delete costs time in proportion to the number of values.
    for (auto& [folded, pos] : value_index_) {
      if (pos > static_cast<std::size_t>(i)) --pos;
    }
    if (values_.size() < kIndexThreshold) value_index_.clear();
  }
  return true;
}

// A position past the end is brought back to the end. The name is not looked up, so the caller
// must know that the key has no such value. An insert in the middle shifts the later positions,
// hence the full rebuild of the index.
void RegKey::InsertValue(std::size_t position, RegValue value) {
  position = std::min(position, values_.size());
  values_.insert(values_.begin() + static_cast<long>(position), std::move(value));
  if (!value_index_.empty() || values_.size() >= kIndexThreshold) IndexValues();
}

// Gives the place of an equal name or, when there is none, the place where it belongs; that is the
// size when every name sorts before it. The argument must be folded already, so callers compare
// the element there to tell the two cases apart.
std::size_t RegKey::SubkeyPosition(std::string_view folded) const {
  return static_cast<std::size_t>(
      std::lower_bound(subkey_folded_.begin(), subkey_folded_.end(), folded) -
      subkey_folded_.begin());
}

// The binary search relies on CompareFolded ordering names just as the plain comparison of folded
// strings in SubkeyPosition does, since that one decides where subkeys are inserted.
RegKey* RegKey::FindSubkey(std::string_view name) const {
  if (!subkey_index_.empty()) {
    const auto it = subkey_index_.find(FoldName(name));
    return it == subkey_index_.end() ? nullptr : it->second;
  }
  // Searched with the name as written: lookups are the hot path and make no copy.
  const auto it = std::lower_bound(subkey_folded_.begin(), subkey_folded_.end(), name,
                                   [](const std::string& folded, std::string_view raw) {
                                     return CompareFolded(folded, raw) < 0;
                                   });
  if (it != subkey_folded_.end() && CompareFolded(*it, name) == 0)
    return subkeys_[it - subkey_folded_.begin()].get();
  return nullptr;
}

// An existing subkey comes back unchanged, with the case it was created in. The folded name is
// computed once and serves both the search and the insert.
RegKey* RegKey::AddSubkey(std::string_view name, bool* created) {
  std::string folded = FoldName(name);
  const std::size_t pos = SubkeyPosition(folded);
  if (pos < subkey_folded_.size() && subkey_folded_[pos] == folded) {
    if (created) *created = false;
    return subkeys_[pos].get();
  }
  if (created) *created = true;
  return InsertSubkey(pos, std::move(folded), std::make_unique<RegKey>(std::string(name)));
}

// `pos` must come from SubkeyPosition for the same folded name, or the order the binary searches
// need is lost. Both vectors get their element at the same place to stay parallel. The index holds
// pointers rather than positions: the keys are on the heap and stay put when the vectors shift, so
// other entries need no update.
RegKey* RegKey::InsertSubkey(std::size_t pos, std::string folded, std::unique_ptr<RegKey> key) {
  RegKey* raw = key.get();
  subkey_folded_.insert(subkey_folded_.begin() + static_cast<long>(pos), std::move(folded));
  subkeys_.insert(subkeys_.begin() + static_cast<long>(pos), std::move(key));
  if (!subkey_index_.empty()) {
    subkey_index_.emplace(subkey_folded_[pos], raw);
  } else if (subkeys_.size() >= kIndexThreshold) {
    for (std::size_t i = 0; i < subkeys_.size(); ++i)
      subkey_index_.emplace(subkey_folded_[i], subkeys_[i].get());
  }
  return raw;
}

bool RegKey::DeleteSubkey(std::string_view name) { return DetachSubkey(name) != nullptr; }

std::unique_ptr<RegKey> RegKey::DetachSubkey(std::string_view name) {
  const std::string folded = FoldName(name);
  const std::size_t pos = SubkeyPosition(folded);
  if (pos >= subkey_folded_.size() || subkey_folded_[pos] != folded) return nullptr;
  subkey_index_.erase(subkey_folded_[pos]);
  // The size still counts the key being taken out: at 32 there will be 31 left, too few for an
  // index.
  if (subkeys_.size() <= kIndexThreshold) subkey_index_.clear();
  std::unique_ptr<RegKey> key = std::move(subkeys_[pos]);
  subkey_folded_.erase(subkey_folded_.begin() + static_cast<long>(pos));
  subkeys_.erase(subkeys_.begin() + static_cast<long>(pos));
  return key;
}

// The subkey's place is found from its own name. When that name is taken, the key passed in is
// destroyed on return with everything below it.
void RegKey::AttachSubkey(std::unique_ptr<RegKey> key) {
  std::string folded = FoldName(key->name());
  const std::size_t pos = SubkeyPosition(folded);
  if (pos < subkey_folded_.size() && subkey_folded_[pos] == folded)
    return;  // taken: the caller's fault
  InsertSubkey(pos, std::move(folded), std::move(key));
}

// The value index holds positions and can be copied as it is. The subkey index holds pointers into
// this tree, so it is built anew with the copied subkeys; copied entries would lead changes of the
// clone back into the original.
std::unique_ptr<RegKey> RegKey::Clone() const {
  auto copy = std::make_unique<RegKey>(name_);
  copy->values_ = values_;
  copy->value_index_ = value_index_;
  copy->subkey_folded_ = subkey_folded_;
  copy->subkeys_.reserve(subkeys_.size());
  for (const auto& sub : subkeys_) copy->subkeys_.push_back(sub->Clone());
  if (!subkey_index_.empty()) {
    for (std::size_t i = 0; i < subkeys_.size(); ++i) {
      copy->subkey_index_.emplace(subkey_folded_[i], copy->subkeys_[i].get());
    }
  }
  return copy;
}

Hive Hive::Clone() const { return Hive(root_->Clone()); }

KeyPath SplitKeyPath(std::string_view path) {
  KeyPath out;
  ForEachElement(path, [&](std::string_view element) {
    out.emplace_back(element);
    return true;
  });
  return out;
}

// An empty path gives the root itself. The pointer belongs to the tree and lasts only until that
// key or one above it is destroyed.
RegKey* Hive::Find(const KeyPath& path) const {
  RegKey* key = root_.get();
  for (const auto& element : path) {
    key = key->FindSubkey(element);
    if (!key) return nullptr;
  }
  return key;
}

RegKey* Hive::Ensure(const KeyPath& path) {
  RegKey* key = root_.get();
  for (const auto& element : path) {
    RegKey* sub = key->FindSubkey(element);
    key = sub ? sub : key->AddSubkey(element);
  }
  return key;
}

// The op stays unchanged and its data is copied into the tree, so the same op can be used again
// afterwards.
void Hive::Apply(const HiveOp& op) {
  switch (op.kind) {
    case HiveOp::CreateKey: Ensure(op.path); break;
    case HiveOp::SetValue:
      Ensure(op.path)->SetValue(op.value.name, op.value.type, op.value.data);
      break;
    case HiveOp::DeleteValue:
      if (RegKey* key = Find(op.path)) key->DeleteValue(op.value.name);
      break;
    case HiveOp::DeleteKey: {
      // The root has no parent to delete it from, so an empty path replaces the whole tree with an
      // empty root. Pointers to earlier keys, the root included, are invalid from then on.
      if (op.path.empty()) {
        Clear();
        break;
      }
      // For the path A, B, C the parent is A, B, and C is deleted from it with all its subkeys.
      KeyPath parent(op.path.begin(), op.path.end() - 1);
      if (RegKey* key = Find(parent)) key->DeleteSubkey(op.path.back());
      break;
    }
  }
}

}  // namespace tillkit::registry

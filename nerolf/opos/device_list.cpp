// SPDX-License-Identifier: Apache-2.0
#include "nerolf/opos/device_list.h"
#include <cstring>
#include <unordered_set>

#include "nerolf/opos/registry_key.h"
#include "platform/ansi_text.h"
#include "platform/registry.h"
#include "platform/registry/reg_name.h"

// Keeps the known entries in memory and answers questions about names and ports from that list
// together with the store. LoadOposStore fills the list from the alias values of both class keys,
// and later entries come in through AppendNode. Because another program can change the store
// meanwhile, the checks for a taken LDN, port or key name also read StoreAliases at the moment of
// asking. Lookups by FindByLdn and its relatives see the list alone. A node leads to its device
// key through DeviceKeyPath, which refuses names that would reach a different key.
DeviceListType DeviceList;

// The list takes ownership, and Remove and Clear use delete, so the node must come from new and
// must not be in a list already.
void DeviceListType::Append(DeviceNode* node) {
  node->next = nullptr;
  if (tail_) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
}

// Matches by address, not by content, and follows only the list's own links, so a pointer that is
// not in the list is compared but not dereferenced.
bool DeviceListType::Remove(DeviceNode* node) {
  DeviceNode* previous = nullptr;
  for (DeviceNode* n = head_; n; previous = n, n = n->next) {
    if (n != node) continue;
    (previous ? previous->next : head_) = n->next;
    // Without this the next Append would write through a freed node. When the only node goes,
    // previous is null and both ends become null.
    if (tail_ == n) tail_ = previous;
    delete n;
    return true;
  }
  return false;
}

void DeviceListType::Clear() {
  while (head_) {
    DeviceNode* next = head_->next;
    delete head_;
    head_ = next;
  }
  tail_ = nullptr;
}

int LoadClass(DeviceClass device_class) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ClassKeyPath(device_class).c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return -1;
  }
  DWORD count = 0;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return -2;
  }
  for (DWORD i = 0; i < count; ++i) {
    // 50-character fields: a longer name or data does not fit and the value is not listed.
    char name[kMaxNameLength + 1];
    BYTE data[kMaxNameLength + 1];
    // Reset on each pass, because the call replaces both sizes with the lengths of the value it
    // read.
    DWORD name_size = sizeof name, data_size = sizeof data;
    if (RegEnumValueA(key, i, name, &name_size, nullptr, nullptr, data, &data_size) !=
        ERROR_SUCCESS)
      continue;
    const char* text = reinterpret_cast<const char*>(data);
    // On return name_size leaves out the terminator while data_size counts it: "KT-31_0" comes
    // back as 8 bytes of data. strnlen cuts the text at the NUL and also copes with data stored
    // without one.
    AppendNode(std::string(name, name_size), std::string(text, strnlen(text, data_size)),
               static_cast<int>(device_class));
  }
  RegCloseKey(key);
  return 1;
}

DeviceNode* FindByLdn(const std::string& ldn) {
  for (DeviceNode* node = DeviceList.head(); node; node = node->next) {
    if (node->ldn == ldn) return node;
  }
  return nullptr;
}

DeviceNode* FindByLdnIgnoringCase(const std::string& ldn) {
  for (DeviceNode* node = DeviceList.head(); node; node = node->next) {
    if (tillkit::registry::NamesEqual(node->ldn, ldn)) return node;
  }
  return nullptr;
}

bool FindByKeyName(const std::string& name) {
  for (DeviceNode* node = DeviceList.head(); node; node = node->next) {
    if (tillkit::registry::NamesEqual(node->key_name, name)) return true;
  }
  return false;
}

int CountOfClass(DeviceClass device_class) {
  int count = 0;
  for (DeviceNode* node = DeviceList.head(); node; node = node->next) {
    if (node->class_flag == static_cast<int>(device_class)) ++count;
  }
  return count;
}

bool IsOneKeyName(const std::string& name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // Tested before the backslash, since the second byte of a two-byte character can be 0x5C: 81
    // 5C is one character and passes, while a lone 5C is refused.
    if (tillkit::GbkCharacterLength(name, i) == 2) {
      ++i;
    } else if (c == '\\' || c == '\n' || c == '\r') {
      return false;
    }
  }
  return true;
}

std::optional<std::string> DeviceKeyPath(const DeviceNode& node) {
  if (!IsOneKeyName(node.key_name)) return std::nullopt;
  return ClassKeyPath(static_cast<DeviceClass>(node.class_flag)) + "\\" + node.key_name;
}

namespace {

// A refused key name, a key that does not open and a missing "Port" all count as no match, so such
// an entry blocks no port.
bool StoredPortIs(const DeviceNode& node, const std::string& port) {
  const auto path = DeviceKeyPath(node);
  if (!path) return false;
  CRegistry key(HKEY_LOCAL_MACHINE);
  std::string stored;
  return key.Open(*path) && key.ReadString("Port", stored) && stored == port;
}

}  // namespace

bool PortInUse(const std::string& port) {
  // Each device key is read once: the store's entries, then listed ones the store no longer names.
  std::unordered_set<std::string> read;
  // The class is part of the key because the same name under the two class keys means two device
  // keys. Folding the name makes aliases that differ only in case count as one.
  const auto key_of = [](int class_flag, const std::string& key_name) {
    return std::to_string(class_flag) + '\\' + tillkit::registry::FoldName(key_name);
  };
  for (const StoreAlias& alias : StoreAliases()) {
    const int class_flag = static_cast<int>(alias.device_class);
    if (!read.insert(key_of(class_flag, alias.key_name)).second) continue;
    // A temporary node, not added to the list, so that store entries pass the same key name check
    // as listed ones.
    if (StoredPortIs(DeviceNode{alias.ldn, alias.key_name, class_flag}, port)) return true;
  }
  // An entry whose alias was deleted by another program can still have its device key, and its
  // port then still counts as used.
  for (DeviceNode* node = DeviceList.head(); node; node = node->next) {
    if (read.count(key_of(node->class_flag, node->key_name))) continue;
    if (StoredPortIs(*node, port)) return true;
  }
  return false;
}

bool LdnTaken(const std::string& ldn) {
  if (FindByLdnIgnoringCase(ldn)) return true;
  for (const StoreAlias& alias : StoreAliases()) {
    if (tillkit::registry::NamesEqual(alias.ldn, ldn)) return true;
  }
  return false;
}

// Unlike LoadClass, sizes its buffers from the longest name and data in the key, so aliases too
// long for the list are still seen by the checks on names and ports.
std::vector<StoreAlias> StoreAliases() {
  std::vector<StoreAlias> out;
  for (DeviceClass device_class : {DeviceClass::PosPrinter, DeviceClass::CashDrawer}) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ClassKeyPath(device_class).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      continue;
    }
    DWORD count = 0, longest_name = 0, longest_data = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         &longest_name, &longest_data, nullptr, nullptr) == ERROR_SUCCESS) {
      // The reported longest name leaves out the terminator, which the enumeration needs room for.
      std::string name(longest_name + 1, '\0');
      std::string data(longest_data + 1, '\0');
      for (DWORD i = 0; i < count; ++i) {
        DWORD name_size = static_cast<DWORD>(name.size()),
              data_size = static_cast<DWORD>(data.size());
        if (RegEnumValueA(key, i, name.data(), &name_size, nullptr, nullptr,
                          reinterpret_cast<BYTE*>(data.data()), &data_size) != ERROR_SUCCESS) {
          continue;
        }
        out.push_back({name.substr(0, name_size),
                       std::string(data.c_str(), strnlen(data.c_str(), data_size)), device_class});
      }
    }
    RegCloseKey(key);
  }
  return out;
}

DeviceNode* AppendNode(const std::string& ldn, const std::string& key_name, int class_flag) {
  auto* node = new DeviceNode{ldn, key_name, class_flag, nullptr};
  DeviceList.Append(node);
  return node;
}

std::string NextKeyName(DeviceClass device_class) {
  const char* prefix = device_class == DeviceClass::PosPrinter ? "KT-31_" : "Standard_";
  // The store's aliases count too: another program may have added entries since start-up, and two
  // entries on one device key would share their values.
  const std::vector<StoreAlias> aliases = StoreAliases();
  const auto in_store = [&](const std::string& name) {
    for (const StoreAlias& alias : aliases) {
      if (tillkit::registry::NamesEqual(alias.key_name, name)) return true;
    }
    return false;
  };
  // Starts at the class's count and only goes up, so gaps below it are not filled: with two
  // entries listed, the first try is number 2. The loop ends because the names in the list and the
  // store are finite.
  for (int n = CountOfClass(device_class);; ++n) {
    std::string name = prefix + std::to_string(n);
    if (!FindByKeyName(name) && !in_store(name)) return name;
  }
}

bool LoadOposStore() {
  g_bWow64 = IsWow64();
  // Has to come before the loads, which return -1 for a class key that does not open.
  EnsureOposKeys();
  const int printers = LoadClass(DeviceClass::PosPrinter);
  const int drawers = LoadClass(DeviceClass::CashDrawer);
  // Both loads have already run, so a failure with the printers does not keep the drawers off the
  // list.
  return printers == 1 && drawers == 1;
}

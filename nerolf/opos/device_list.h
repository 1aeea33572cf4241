// SPDX-License-Identifier: Apache-2.0
// DeviceList: the process-wide list of the entries known to this run, read from the store once at
// start-up and kept in step with every change the program makes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "nerolf/opos/store_layout.h"

// The longest LDN or device key name an entry can have (the list keeps them in 50-byte fields).
constexpr std::size_t kMaxNameLength = 49;

struct DeviceNode {
  std::string ldn;       // the alias value's name
  std::string key_name;  // the alias value's data: the device key's name
  int class_flag = 0;    // 1 POSPrinter, 0 CashDrawer
  DeviceNode* next = nullptr;
};

// A singly linked list owning its nodes; nodes are appended at the tail and found from the head.
class DeviceListType {
 public:
  DeviceListType() = default;
  ~DeviceListType() { Clear(); }
  DeviceListType(const DeviceListType&) = delete;
  DeviceListType& operator=(const DeviceListType&) = delete;

  DeviceNode* head() const { return head_; }
  DeviceNode* tail() const { return tail_; }
  bool empty() const { return head_ == nullptr; }
  void Append(DeviceNode* node);
  // Unlinks and frees the node; false when it is not in the list.
  bool Remove(DeviceNode* node);
  void Clear();

 private:
  DeviceNode* head_ = nullptr;
  DeviceNode* tail_ = nullptr;
};

extern DeviceListType DeviceList;

// Appends the entries of one class key: 1 done, -1 the class key cannot be opened, -2 its value count
// cannot be read.
int LoadClass(DeviceClass device_class);
// The first node whose LDN equals ldn exactly, or nullptr.
DeviceNode* FindByLdn(const std::string& ldn);
// The first node whose LDN equals ldn without regard to case, or nullptr.
DeviceNode* FindByLdnIgnoringCase(const std::string& ldn);
// Whether any node's key name equals name without regard to case.
bool FindByKeyName(const std::string& name);
int CountOfClass(DeviceClass device_class);
// Whether any entry's stored "Port" equals port exactly: a listed entry's, or that of an entry the
// store holds now (another program may have added it since start-up).
bool PortInUse(const std::string& port);
// Whether a listed entry or an alias in the store now has this LDN, compared without regard to case.
bool LdnTaken(const std::string& ldn);

// An alias value of a class key as the store holds it now (inside a transaction: as its view shows).
struct StoreAlias {
  std::string ldn;
  std::string key_name;  // the text of the data up to its first NUL
  DeviceClass device_class;
};
// The aliases of both class keys, POSPrinter first; none of a class key that cannot be read.
std::vector<StoreAlias> StoreAliases();
DeviceNode* AppendNode(const std::string& ldn, const std::string& key_name, int class_flag);
// The device key name for a new entry of the class ("KT-31_%d" / "Standard_%d"): numbered from the
// count of the class's listed entries, skipping names that a listed entry or an alias in the store
// holds now.
std::string NextKeyName(DeviceClass device_class);
// Whether name names exactly one key below the class key: not empty, no backslash (the second byte of
// a GBK character is none) and no line break. Alias data written by other tools can be any text; a
// name like "\\KT-31_0" or "" would make the device key path name another entry's key or the class
// key itself.
bool IsOneKeyName(const std::string& name);
// The device key path of a listed entry (class key path, a backslash, the key name); nullopt when the
// key name is not one key name, so that no operation reaches a key through it.
std::optional<std::string> DeviceKeyPath(const DeviceNode& node);

// The program's start-up on the store: layout detection, key provisioning, loading both classes.
// False when a class key could not be read (the window ignores this; the command line reports it).
bool LoadOposStore();

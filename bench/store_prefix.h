// SPDX-License-Identifier: Apache-2.0
// A temporary prefix holding an OPOS store of n POSPrinter entries (LDN0 ... on network ports), for
// the store's benchmarks. TILLKIT_PREFIX names it while it lives.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "nerolf/opos/device_entry.h"
#include "nerolf/opos/device_list.h"
#include "platform/registry.h"
#include "platform/registry/hive_file.h"
#include "platform/registry/regedit_format.h"

namespace tillkit::bench {

// A prefix holding a store of n POSPrinter entries on ports COM1, LPT1 and network addresses.
class StorePrefix {
 public:
  explicit StorePrefix(int n) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tillkit-bench-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    ::setenv("TILLKIT_PREFIX", dir_.c_str(), 1);
    ::setenv("TILLKIT_WOW64", "1", 1);
    // The store is written as one hive file, entry by entry as an add writes it: adding 10,000 entries
    // one by one, each value flushed to the disk, would take minutes.
    DeviceList.Clear();
    LoadOposStore();
    const std::string hive_path = dir_ + "/registry/HKLM.reg";
    tillkit::registry::HiveFile file(hive_path, "HKEY_LOCAL_MACHINE");
    file.Refresh();
    tillkit::registry::Hive hive;
    tillkit::registry::ParseRegedit(
        tillkit::registry::SerializeHive(file.hive(), "HKEY_LOCAL_MACHINE"), 0, 1,
        "HKEY_LOCAL_MACHINE", hive);
    const auto class_path = tillkit::registry::SplitKeyPath(ClassKeyPath(DeviceClass::PosPrinter));
    for (int i = 0; i < n; ++i) {
      const std::string key_name = "KT-31_" + std::to_string(i);
      auto text = [](const std::string& s) { return s + '\0'; };
      auto dword = [](std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
      hive.Apply({tillkit::registry::HiveOp::SetValue,
                  class_path,
                  {"LDN" + std::to_string(i), 1, text(key_name)}});
      auto device_path = class_path;
      device_path.push_back(key_name);
      const std::string port = "IP_10." + std::to_string((i >> 16) & 255) + "." +
                               std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255);
      const std::pair<const char*, std::string> values[] = {
          {"", text("Omtrex.posprinter.1")},
          {"BaudRate", dword(-1)},
          {"BitLength", dword(-1)},
          {"Description", text("MOVIRA OPOS ServiceObject,2018")},
          {"DeviceCldass", text("PosPrinter")},
          {"DeviceDesc", text("MOVIRA POSPrinter")},
          {"DeviceName", text(key_name)},
          {"FastSynch", dword(0)},
          {"HandShake", dword(-1)},
          {"InputBuf", dword(65536)},
          {"InputSleep", dword(0)},
          {"LDN", text("LDN" + std::to_string(i))},
          {"Out_Interval", dword(0)},
          {"OutputBuf", dword(65536)},
          {"Parity", dword(-1)},
          {"Port", text(port)},
          {"Stop", dword(1)},
          {"Timeout", dword(5000)},
          {"Version", text("2.2F")}};
      for (const auto& [name, data] : values) {
        const bool is_dword = data.size() == 4 && std::string(name) != "";
        hive.Apply(
            {tillkit::registry::HiveOp::SetValue, device_path, {name, is_dword ? 4u : 1u, data}});
      }
    }
    std::ofstream(hive_path, std::ios::trunc)
        << tillkit::registry::SerializeHive(hive, "HKEY_LOCAL_MACHINE");
    DeviceList.Clear();
    LoadOposStore();
  }
  ~StorePrefix() {
    DeviceList.Clear();
    std::filesystem::remove_all(dir_);
  }

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

inline StorePrefix& PrefixOf(int n) {
  // Building a store of 10,000 entries takes a while: one per size for the whole run.
  static std::map<int, std::unique_ptr<StorePrefix>> prefixes;
  auto it = prefixes.find(n);
  if (it == prefixes.end()) {
    prefixes.clear();
    it = prefixes.emplace(n, std::make_unique<StorePrefix>(n)).first;
  }
  return *it->second;
}

}  // namespace tillkit::bench

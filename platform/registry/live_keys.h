// SPDX-License-Identifier: Apache-2.0
// Live parts of HKEY_LOCAL_MACHINE: keys computed from the running system each time they are read,
// never stored in the hive (the USB printer interfaces, the serial port map, ...).
//
// A source serves every key at and below its root path. The registry operations consult it instead of
// the hive for such paths: opening a key asks the source whether it exists, reading values and
// enumerating subkeys read the key the source computes at that moment. Live keys cannot be written:
// setting or deleting values, creating missing keys and deleting keys under a live root give
// ERROR_ACCESS_DENIED. Whatever the hive file may hold under a live root is not seen.
//
// Sources are called without the registry's lock held, so a source may itself read and write stored
// keys through the registry operations. The keys above a live root are stored keys as any other: a
// live root is opened by its full path (or from a live key), and does not show among the subkeys of
// its parent unless that key is stored.
#pragma once

#include <memory>
#include <string_view>

#include "platform/registry/hive.h"

namespace tillkit::registry {

class LiveKeySource {
 public:
  virtual ~LiveKeySource() = default;
  // The key at `below` (the name elements under the source's root as the caller wrote them; empty
  // for the root itself) with its values and subkeys (the subkeys' own content is not looked at), or
  // nullptr when there is no such key now.
  virtual std::unique_ptr<RegKey> Read(const KeyPath& below) = 0;
  // Whether the key at `below` exists now (asked when a key is opened); a source may answer it more
  // cheaply than by reading the key.
  virtual bool Exists(const KeyPath& below) { return Read(below) != nullptr; }
};

// Makes root_path (a path under HKEY_LOCAL_MACHINE) and everything below it live for this process.
void AddLiveKeys(std::string_view root_path, std::shared_ptr<LiveKeySource> source);

// The source serving `path` (a path under HKEY_LOCAL_MACHINE) with `below` set to the elements under
// its root, or nullptr when the path is stored in the hive.
LiveKeySource* FindLiveKeys(const KeyPath& path, KeyPath& below);

// Adds the live sources of the machine (defined with the devices they describe); called once, before
// the first look-up.
void AddMachineLiveKeys();

}  // namespace tillkit::registry

// SPDX-License-Identifier: Apache-2.0
// The sysfs attribute reader: an attribute file of any content is read, and read as a number in the
// bases the device discovery uses, or refused.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/devices/sysfs_attributes.h"

using namespace tillkit::devices;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/tillkit-sysfs-fuzz-" + std::to_string(::getpid());
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const auto text = ReadAttribute(path);
  NumberAttribute(path, 16);
  NumberAttribute(path, 10);
  // The text alone too, as device discovery hands it over after its own reading.
  ParseNumber(std::string(reinterpret_cast<const char*>(data), size), 16);
  ParseNumber(text, 10);
  return 0;
}

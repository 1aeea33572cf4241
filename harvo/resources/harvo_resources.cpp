// SPDX-License-Identifier: Apache-2.0
#include "harvo/resources/harvo_resources.h"

#include <mutex>
#include <string_view>

#include "platform/dialog/resources.h"

// Parses the embedded resource bytes and installs them for the dialog layer on the first call; the
// explicit size lets the data contain zero bytes.
extern const unsigned char kHarvoResources[];
extern const unsigned kHarvoResources_size;

void UseHarvoResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    dlg::SetProgramResources(dlg::ResourceSet::Parse(
        std::string_view(reinterpret_cast<const char*>(kHarvoResources), kHarvoResources_size),
        "harvo.rc"));
  });
}

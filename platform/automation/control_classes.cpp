// SPDX-License-Identifier: Apache-2.0
#include "platform/automation/control_classes.h"

#include <cctype>
#include <map>
#include <mutex>

namespace {

std::string Folded(const std::string& clsid) {
  std::string out;
  for (char c : clsid) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

struct Classes {
  std::mutex mutex;
  std::map<std::string, ControlFactory> factories;
};

// Built on first use: registrations run from static initialisers of other libraries.
Classes& Registered() {
  static Classes classes;
  return classes;
}

}  // namespace

void RegisterControlClass(const std::string& clsid, ControlFactory factory) {
  Classes& c = Registered();
  std::lock_guard lock(c.mutex);
  c.factories[Folded(clsid)] = std::move(factory);
}

HRESULT CreateControlInstance(const std::string& clsid, std::unique_ptr<IDispatch>& out) {
  ControlFactory factory;
  {
    Classes& c = Registered();
    std::lock_guard lock(c.mutex);
    auto it = c.factories.find(Folded(clsid));
    if (it == c.factories.end()) return REGDB_E_CLASSNOTREG;
    factory = it->second;
  }
  out = factory();
  return out ? S_OK : E_FAIL;
}

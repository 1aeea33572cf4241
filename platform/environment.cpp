// SPDX-License-Identifier: Apache-2.0
#include "platform/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tillkit {
namespace {

bool IsFolder(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Files made in a group's shared prefix are the group's to change: rename-replaced hives and new
// folders must not fall back to the user's usual 022 (or a stricter mask that hides them from others).
void ShareWithGroupIfSetgid(const std::string& prefix) {
  struct stat st {};
  if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID))
    ::umask(002);
}

}  // namespace

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

std::string PrefixDir() {
  std::string prefix = EnvOr("TILLKIT_PREFIX", "");
  if (prefix.empty()) {
    if (::geteuid() == 0 || IsFolder(kSystemPrefix)) {
      prefix = kSystemPrefix;
    } else {
      const std::string state = EnvOr("XDG_STATE_HOME", "");
      prefix =
          !state.empty() ? state + "/tillkit" : EnvOr("HOME", "/tmp") + "/.local/state/tillkit";
    }
  }
  ShareWithGroupIfSetgid(prefix);
  return prefix;
}

std::string RegistryDir() { return PrefixDir() + "/registry"; }

}  // namespace tillkit

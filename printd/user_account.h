// SPDX-License-Identifier: Apache-2.0
// A user's entry of the account database (name, ids, home), looked up with getpwnam_r and
// getpwuid_r: the service looks users up while other threads run, and getpwnam and getpwuid hand
// out one static entry that another lookup may overwrite.
#pragma once

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace printd {

struct UserAccount {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};

namespace user_account_detail {

// Calls lookup(entry, buffer, size, &found), a getpw*_r, with a buffer of the size the system
// suggests, twice as large each time it is too small (to a bound: no entry is megabytes long).
template <typename Lookup>
std::optional<UserAccount> LookUp(const Lookup& lookup) {
  constexpr std::size_t kFallbackSize = 1024, kLargestSize = std::size_t{1} << 20;
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : kFallbackSize);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kLargestSize) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) return std::nullopt;
    return UserAccount{found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir};
  }
}

}  // namespace user_account_detail

// The account named `name`; nullopt when there is none (or the database cannot be read).
inline std::optional<UserAccount> UserByName(const std::string& name) {
  return user_account_detail::LookUp(
      [&](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return ::getpwnam_r(name.c_str(), entry, buffer, size, found);
      });
}

// The account of `uid`; nullopt when there is none (or the database cannot be read).
inline std::optional<UserAccount> UserById(uid_t uid) {
  return user_account_detail::LookUp(
      [&](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return ::getpwuid_r(uid, entry, buffer, size, found);
      });
}

}  // namespace printd

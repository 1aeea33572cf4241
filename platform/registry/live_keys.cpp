// SPDX-License-Identifier: Apache-2.0
#include "platform/registry/live_keys.h"

#include <mutex>
#include <vector>

#include "platform/registry/reg_name.h"

namespace tillkit::registry {
namespace {

// Keeps one process-wide list of live roots, each split into its name elements, and finds the
// source for a path by comparing elements from the front without regard to case. A mutex guards
// the list, and the machine's own sources join it at the first look-up.
struct LiveRoot {
  KeyPath path;
  std::shared_ptr<LiveKeySource> source;
};

std::mutex g_roots_mutex;
std::vector<LiveRoot>& Roots() {
  static std::vector<LiveRoot> roots;
  return roots;
}

void AddMachineLiveKeysOnce() {
  static std::once_flag once;
  std::call_once(once, AddMachineLiveKeys);
}

}  // namespace

void AddLiveKeys(std::string_view root_path, std::shared_ptr<LiveKeySource> source) {
  std::lock_guard lock(g_roots_mutex);
  Roots().push_back(LiveRoot{SplitKeyPath(root_path), std::move(source)});
}

LiveKeySource* FindLiveKeys(const KeyPath& path, KeyPath& below) {
  // Must come before the lock: the sources it adds go through AddLiveKeys, which takes this same
  // non-recursive mutex.
  AddMachineLiveKeysOnce();
  std::lock_guard lock(g_roots_mutex);
  for (const LiveRoot& root : Roots()) {
    if (path.size() < root.path.size()) continue;
    bool under = true;
    for (std::size_t i = 0; i < root.path.size() && under; ++i)
      under = NamesEqual(path[i], root.path[i]);
    if (!under) continue;
    below.assign(path.begin() + static_cast<long>(root.path.size()), path.end());
    // The raw pointer outlives the lock because roots are not removed from the list, which keeps a
    // shared_ptr to the source.
    return root.source.get();
  }
  return nullptr;
}

}  // namespace tillkit::registry

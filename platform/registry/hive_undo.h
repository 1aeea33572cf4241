// SPDX-License-Identifier: Apache-2.0
// Changes made to a hive's tree in place, with what it takes to take them back.
//
// A transaction changes the shared tree itself, so that starting one costs nothing whatever the
// hive's size; the log remembers, for each op, the state it replaced (a value's old data, where a
// deleted value stood, a deleted key with everything below it), and rolling back restores the tree
// exactly: value order, name case, subkey order. Another thread that must read the tree as it was
// gets a copy with the steps taken back (Before).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/registry/hive.h"

namespace tillkit::registry {

class HiveUndoLog {
 public:
  HiveUndoLog();
  ~HiveUndoLog();
  HiveUndoLog(HiveUndoLog&&) noexcept;
  HiveUndoLog& operator=(HiveUndoLog&&) noexcept;

  // Applies op to hive as Hive::Apply does and logs how to take it back.
  void Apply(Hive& hive, const HiveOp& op);
  // Takes back every logged op, newest first, and empties the log: hive is then as it was before
  // the first one. hive must not have been changed other than through this log meanwhile; when it
  // was (a step finds its key gone), that is reported on standard error and false returned (the
  // caller must rebuild the tree from elsewhere), and a build with assertions aborts.
  bool RollBack(Hive& hive);
  // A copy of hive as it was before the logged ops; hive and the log are unchanged.
  Hive Before(const Hive& hive) const;
  bool empty() const { return steps_.empty(); }

 private:
  struct Step;
  // Takes one step back: from a Step& its saved state is moved into the tree, from a const Step& copied.
  template <typename StepRef>
  static bool Undo(Hive& hive, StepRef& step);
  std::vector<Step> steps_;
};

}  // namespace tillkit::registry

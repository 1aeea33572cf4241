// SPDX-License-Identifier: Apache-2.0
#include "platform/registry/hive_undo.h"

#include <gtest/gtest.h>

#include <string>

namespace tillkit::registry {
namespace {

// A tree changed behind the log's back breaks the one thing rolling back relies on. That is never
// passed over quietly: a build with assertions stops, any other build reports it, and the caller
// learns the tree must be rebuilt.
TEST(HiveUndoLog, KeyGoneBehindTheLogIsReported) {
  struct Case {
    const char* what;
    HiveOp op;
  } cases[] = {
      {"set value", {HiveOp::SetValue, {"A", "B"}, {"v", 1, std::string("x\0", 2)}}},
      {"delete value", {HiveOp::DeleteValue, {"A", "B"}, {"old", 0, {}}}},
      {"create key", {HiveOp::CreateKey, {"A", "B", "C"}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Hive hive;
    hive.Apply({HiveOp::SetValue, {"A", "B"}, {"old", 1, std::string("o\0", 2)}});
    HiveUndoLog log;
    log.Apply(hive, c.op);
    ASSERT_FALSE(log.empty());
    hive.Apply({HiveOp::DeleteKey, {"A"}, {}});  // not through the log
#ifdef NDEBUG
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(log.RollBack(hive));
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("key \"A\\B\" of a logged change is gone"), std::string::npos) << report;
#else
    EXPECT_DEATH(log.RollBack(hive), "undo step is gone");
#endif
  }
}

// Rolled back on the tree it changed, the log reports a whole roll-back.
TEST(HiveUndoLog, RollBackOnTheSameTreeIsWhole) {
  Hive hive;
  hive.Apply({HiveOp::SetValue, {"A"}, {"v", 4, std::string(4, '\1')}});
  HiveUndoLog log;
  log.Apply(hive, {HiveOp::DeleteKey, {"A"}, {}});
  log.Apply(hive, {HiveOp::SetValue, {"A", "B"}, {"w", 1, std::string("y\0", 2)}});
  EXPECT_TRUE(log.RollBack(hive));
  const RegKey* key = hive.Find({"A"});
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->subkeys().empty());
  ASSERT_EQ(key->values().size(), 1u);
  EXPECT_EQ(key->values()[0].name, "v");
}

}  // namespace
}  // namespace tillkit::registry

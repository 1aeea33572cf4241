// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/cups/queue_name.h"

#include <gtest/gtest.h>

namespace {

using tillkit::spooler::cups::QueueNameFor;

// Runs QueueNameFor over a table of printer names, names already taken and the queue name
// expected. The rows cover replaced characters, trimmed ends, the fallback name, clashes that
// differ in letter case, and the length limit.
TEST(CupsQueueName, KeepsWhatCupsTakesAndMakesItUniqueWithoutRegardToCase) {
  std::string fifty_chinese, forty_two_chinese;  // 副, three bytes each
  // With the leading "a" of its row this is 151 bytes, over the limit, while 42 characters and the
  // "a" make 1 + 42 * 3 = 127, an exact fit.
  for (int i = 0; i < 50; ++i) fifty_chinese += "\xE5\x89\xAF";
  for (int i = 0; i < 42; ++i) forty_two_chinese += "\xE5\x89\xAF";
  struct Case {
    std::string printer;
    std::vector<std::string> taken;
    std::string queue;
  } cases[] = {
      {"LM440-D", {}, "LM440-D"},
      {"KT-21 (copy 1)", {}, "KT-21_copy_1"},
      {"KT-21 (copy 1)", {"kt-21_COPY_1", "KT-21_copy_1_2"}, "KT-21_copy_1_3"},
      {"a/b#c?d'e\"f\\g@h\ti\x7fj", {}, "a_b_c_d_e_f_g_h_i_j"},
      {"  (x)  ", {}, "x"},
      {"KT-21 (\xE5\x89\xAF\xE6\x9C\xAC 1)", {}, "KT-21_\xE5\x89\xAF\xE6\x9C\xAC_1"},
      {"()", {}, "printer"},
      {"()", {"PRINTER"}, "printer_2"},
      // At most 127 bytes, never cutting a character, the number suffix included.
      {std::string(130, 'x'), {}, std::string(127, 'x')},
      {"a" + fifty_chinese, {}, "a" + forty_two_chinese},
      {std::string(127, 'x'), {std::string(127, 'X')}, std::string(125, 'x') + "_2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    EXPECT_EQ(QueueNameFor(c.printer, c.taken), c.queue);
  }
}

}  // namespace

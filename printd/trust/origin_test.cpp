// SPDX-License-Identifier: Apache-2.0
// Origins as the administrator types them, brought to the form browsers send, and the texts that are no
// web origin refused with a reason.
#include "printd/trust/origin.h"

#include <gtest/gtest.h>

namespace printd {
namespace {

// Runs NormalizeOrigin over two tables, one of accepted spellings with their exact result and one
// of refused texts with a part of the reason. The rows are independent, and EXPECT checks let the
// rest run after one fails. A new rule for origins needs a row in the table for its outcome.
TEST(NormalizeOrigin, GivesTheFormBrowsersSend) {
  // Ports 80 and 443 appear with both schemes, because each is dropped only for its own. The row
  // with 0443 shows that the port is compared as a number.
  const struct {
    const char* typed;
    const char* normalized;
  } cases[] = {
      {"http://LocalHost:80", "http://localhost"},
      {"https://x.example:8443", "https://x.example:8443"},
      {"HTTPS://Shop.Example:443", "https://shop.example"},
      {"https://shop.example:0443", "https://shop.example"},
      {"http://shop.example:443", "http://shop.example:443"},
      {"https://shop.example:80", "https://shop.example:80"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://[::1]:80", "http://[::1]"},
      {"https://[FE80::1]:8443", "https://[fe80::1]:8443"},
      {"https://xn--bcher-kva.example", "https://xn--bcher-kva.example"},
      {"  https://pos_1.shop.example\n", "https://pos_1.shop.example"},
  };
  for (const auto& c : cases) {
    std::string error;
    // NormalizeOrigin has returned before the argument of value_or is built (an order C++17
    // guarantees), so a wrongly refused row shows its reason.
    EXPECT_EQ(NormalizeOrigin(c.typed, &error).value_or("(refused: " + error + ")"), c.normalized)
        << c.typed;
  }
}

TEST(NormalizeOrigin, RefusesWhatIsNoWebOriginAndSaysWhy) {
  // The literal with \xbc is split because a hexadecimal escape would otherwise swallow the 'c'
  // that follows. The port of twenty digits is larger than 64 bits can hold.
  const struct {
    const char* typed;
    const char* reason;  // a part of the message
  } cases[] = {
      {"null", "local files"},
      {"NULL", "local files"},
      {"file://", "file://"},
      {"file:///home/cashier/pos.html", "file://"},
      {"garbage", "scheme://host"},
      {"", "no origin"},
      {"shop.example", "scheme://host"},
      {"ftp://shop.example", "only http and https"},
      {"chrome-extension://abcdef", "only http and https"},
      {"https://", "no host"},
      {"https://:8443", "no host"},
      {"https://shop.example/", "write https://shop.example"},
      {"https://shop.example/pos/index.html", "write https://shop.example"},
      {"https://shop.example?x=1", "no path, query"},
      {"https://cashier@shop.example", "user name"},
      {"https://shop.example:0", "port"},
      {"https://shop.example:65536", "port"},
      {"https://shop.example:99999999999999999999", "port"},
      {"https://shop.example:", "port"},
      {"https://shop.example:84a3", "port"},
      {"https://shop example", "a host name has only"},
      {"https://b\xc3\xbc"
       "cher.example",
       "xn--"},
      {"https://[::1", "unfinished IPv6"},
      {"https://[]", "unfinished IPv6"},
      {"https://[::g]", "IPv6"},
      {"https://[::1]x", "after the host"},
  };
  for (const auto& c : cases) {
    // A new string for each row, so a reason left by an earlier row cannot satisfy the search.
    std::string error;
    const auto normalized = NormalizeOrigin(c.typed, &error);
    EXPECT_FALSE(normalized) << c.typed << " gave " << normalized.value_or("");
    // Matching the reason shows that the intended check refused the text, not another one on the
    // way.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.typed << ": " << error;
  }
}

}  // namespace
}  // namespace printd

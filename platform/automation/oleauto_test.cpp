// SPDX-License-Identifier: Apache-2.0
// BSTR text between the ANSI code page (GBK) and UTF-16, and control classes by class id.
#include "platform/automation/oleauto.h"

#include <gtest/gtest.h>

#include "platform/automation/control_classes.h"

namespace {

TEST(Automation, BstrTextRoundTripsThroughTheCodePage) {
  const std::string gbk = "Total \xd7\xdc\xbc\xc6 $1.00\x1b|cA";  // 总计
  const BSTR wide = AnsiToBstr(gbk);
  EXPECT_EQ(wide, u"Total \u603b\u8ba1 $1.00\x1b|cA");
  EXPECT_EQ(BstrToAnsi(wide), gbk);
  // What the code page cannot hold becomes '?', in either direction.
  EXPECT_EQ(BstrToAnsi(u"a\U0001F600b"), "a??b");
  EXPECT_EQ(AnsiToBstr("a\xff"), u"a?");
}

class Nothing : public IDispatch {
 public:
  HRESULT Invoke(DISPID, WORD, DISPPARAMS&, VARIANT*) override { return S_OK; }
};

TEST(Automation, ControlsAreMadeByTheirRegisteredClassId) {
  RegisterControlClass("{12345678-ABCD-EF01-2345-6789ABCDEF01}",
                       [] { return std::make_unique<Nothing>(); });
  std::unique_ptr<IDispatch> object;
  EXPECT_EQ(CreateControlInstance("{12345678-abcd-ef01-2345-6789abcdef01}", object), S_OK);
  EXPECT_NE(object, nullptr);
  object.reset();
  EXPECT_EQ(CreateControlInstance("{00000000-0000-0000-0000-000000000000}", object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
}

}  // namespace

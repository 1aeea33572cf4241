// SPDX-License-Identifier: Apache-2.0
// What the service object sends, printed by the kit's virtual receipt printer: every command of a
// receipt with all the features (styles, GBK text, feeds, a bitmap, barcodes, a page turned with a
// barcode and a bitmap in it, both cuts) is understood, and the pages come out where the cuts are.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "opos/service/escpos_service.h"
#include "opos/testing/device_store.h"
#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"
#include "opos/vprinter/render.h"

namespace opos {
namespace {

TEST(PrintedReceipt, TheVirtualPrinterUnderstandsEveryCommand) {
  tillkit::testing::TempPrefix prefix;
  const std::string paper = prefix.dir() + "/paper.bin";
  tillkit::testing::WriteFile(paper, "");
  testing::LinkPort("lpt1", paper);
  EscPosService s;
  ASSERT_EQ(s.OpenService("P1", testing::AddDevice(testing::TestDevice{})), OPOS_SUCCESS);
  ASSERT_EQ(s.ClaimDevice(0), OPOS_SUCCESS);
  s.SetProperty(Property::DeviceEnabled, 1);
  s.SetProperty(Property::MapMode, PTR_MM_METRIC);
  const Long width = s.GetProperty(Property::RecLineWidth);
  ASSERT_EQ(s.SetBitmap(1, PTR_S_RECEIPT, tillkit::testing::DistDir() + "/Bmp/Lion.bmp", width / 3,
                        PTR_BM_CENTER),
            OPOS_SUCCESS)
      << s.LastError();
  for (const char* line :
       {"\x1b|cA\x1b|2CQ-Line Printer\n", "\x1b|500uF", "\x1b|rA\x1b|bCright and bold\n",
        "\x1b|2vC\x1b|uCtall\n\x1b|3hCwide\n\x1b|rvCreverse\n", "\x1b|N\xd6\xd0\xce\xc4 GBK\n",
        "\x1b|1B", "\x1b|2fTfont B\n\x1b|1fT", "\x1b|3lF"}) {
    ASSERT_EQ(s.PrintNormal(PTR_S_RECEIPT, line), OPOS_SUCCESS) << line;
  }
  ASSERT_EQ(s.PrintBarCode(PTR_S_RECEIPT, "{A0123456789", PTR_BCS_Code128, 1000, width,
                           PTR_BC_CENTER, PTR_BC_TEXT_BELOW),
            OPOS_SUCCESS);
  ASSERT_EQ(s.CutPaper(50), OPOS_SUCCESS);
  ASSERT_EQ(s.RotatePrint(PTR_S_RECEIPT, PTR_RP_LEFT90 | PTR_RP_BARCODE | PTR_RP_BITMAP),
            OPOS_SUCCESS);
  ASSERT_EQ(s.PrintNormal(PTR_S_RECEIPT, "\x1b|4C\x1b|bCReceipt\n\x1b|cAturned\n"), OPOS_SUCCESS);
  ASSERT_EQ(s.PrintBarCode(PTR_S_RECEIPT, "123456789012", PTR_BCS_UPCA, 500, width / 2,
                           PTR_BC_CENTER, PTR_BC_TEXT_BELOW),
            OPOS_SUCCESS);
  ASSERT_EQ(s.PrintNormal(PTR_S_RECEIPT, "\x1b|1B"), OPOS_SUCCESS);
  ASSERT_EQ(s.RotatePrint(PTR_S_RECEIPT, PTR_RP_NORMAL), OPOS_SUCCESS);
  ASSERT_EQ(s.PrintNormal(PTR_S_RECEIPT, "\x1b|fP"), OPOS_SUCCESS);
  ASSERT_EQ(s.CloseService(), OPOS_SUCCESS);

  const vprinter::RenderedJob job = vprinter::RenderBytes(tillkit::testing::ReadFile(paper));
  EXPECT_EQ(job.report.Text(), "");
  ASSERT_EQ(job.cuts.size(), 2u);
  EXPECT_EQ(job.cuts[0], vprinter::CutKind::Partial);
  EXPECT_EQ(job.cuts[1], vprinter::CutKind::Full);
  ASSERT_GE(job.pages.size(), 2u);
  // The turned page: "Receipt", "turned", the barcode and the lion stack across the paper; its rows
  // run along it, the longest being the lion's 192 dots.
  EXPECT_GE(job.pages[1].height(), 192);
  EXPECT_TRUE(job.pages[1].HasInk());
}

}  // namespace
}  // namespace opos

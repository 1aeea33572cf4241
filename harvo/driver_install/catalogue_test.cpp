// SPDX-License-Identifier: Apache-2.0
// The model table, system detection, the message table; the pure steps of the installation.
#include <gtest/gtest.h>

#include <iterator>

#include "harvo/driver_install/engine_fixture.h"
#include "harvo/driver_install/installer.h"
#include "harvo/driver_install/message_table.h"
#include "harvo/driver_install/model_catalogue.h"
#include "platform/ansi_text.h"

namespace {

using harvo::testing::EngineFixture;
using tillkit::testing::ScopedEnv;

// Checks the fixed tables and the pure steps that a driver installation rests on, calling them
// directly instead of through the program. A row number ties a model's display name, driver and
// description together, and the later tests use the same rows to work out dependent files, staging
// order and the contents of the driver folders. Detection reads its machine from environment
// variables, which therefore have to be set before DetectSystem is called. Copy names are checked
// together with the trace they write, which shows each step of the search.
TEST(Catalogue, ModelTableInTheOrderOfTheDialogsButtons) {
  const ModelCatalogue catalogue;
  const std::array<const char*, 7> names = {"KT-21", "KT-21C", "LM220-D", "LM440-D",
                                            "KT-35", "KT-27",  "KT-27C"};
  const std::array<const char*, 7> drivers = {"KT21.DLL", "KT21.DLL", "KT31.DLL", "KT31.DLL",
                                              "KT35.DLL", "KT27.DLL", "KT27.DLL"};
  const std::array<const char*, 7> descriptions = {
      "KT21.GPD", "KT21C.GPD", "KT31C.GPD", "KT31C.GPD", "KT35.GPD", "KT27.GPD", "KT27C.GPD"};
  // The three arrays run in parallel, so a model added or moved in one must be so in the others.
  // Files may be shared: rows 0 and 1 have one driver but two descriptions, rows 2 and 3 share
  // both.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(catalogue.m_displayNames[i], names[i]);
    EXPECT_EQ(catalogue.m_driverFiles[i], drivers[i]);
    EXPECT_EQ(catalogue.m_descriptionFiles[i], descriptions[i]);
  }
  EXPECT_EQ(catalogue.m_displayNames[2], "LM220-D");
  EXPECT_EQ(catalogue.m_displayNames[3], "LM440-D");
  // A new catalogue has no printer name yet.
  EXPECT_EQ(catalogue.m_printerName, "");
  const std::array<const char*, 9> systems = {"Windows 2000",  "Windows XP", "Windows 2003",
                                              "Windows Vista", "Windows 7",  "Windows 8",
                                              "Windows 8.1",   "Windows 10", "Windows 10.1"};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(catalogue.m_systemNames[i], systems[i]);
}

// One system version as TILLKIT_WINVER takes it, major.minor with an optional build number, and
// the name expected for it.
struct VersionCase {
  const char* version;
  const char* name;
};
class VersionTable : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTable, NamesTheSystem) {
  ScopedEnv version("TILLKIT_WINVER", GetParam().version);
  // The architecture is held fixed so that only the version varies between the cases.
  ScopedEnv arch("TILLKIT_ARCH", "9");
  const ModelCatalogue catalogue;
  CString architecture, system_name;
  ASSERT_TRUE(catalogue.DetectSystem(architecture, system_name));
  EXPECT_EQ(system_name, GetParam().name);
  EXPECT_EQ(architecture, "x64");
}

// The cases sit at the edges of the rules. With major 5 each minor has its own name and 5.3 has
// none; with major 6 every minor tried from 3 up is Windows 8.1; with major 10 a minor other than
// 0 gives Windows 10.1. The build number changes nothing. "Unknow" is the exact text returned, and
// detection still reports success with it.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTable,
    ::testing::Values(VersionCase{"5.0", "Windows 2000"}, VersionCase{"5.1", "Windows XP"},
                      VersionCase{"5.2", "Windows 2003"},  // also XP x64 and Server 2003
                      VersionCase{"5.3", "Unknow"},
                      VersionCase{"6.0", "Windows Vista"},  // also Server 2008
                      VersionCase{"6.1", "Windows 7"}, VersionCase{"6.2", "Windows 8"},
                      VersionCase{"6.3", "Windows 8.1"}, VersionCase{"6.4", "Windows 8.1"},
                      VersionCase{"6.9", "Windows 8.1"},
                      VersionCase{"10.0", "Windows 10"},  // also Windows 11
                      VersionCase{"10.0.22631", "Windows 10"}, VersionCase{"10.1", "Windows 10.1"},
                      VersionCase{"10.7", "Windows 10.1"}, VersionCase{"7.0", "Unknow"},
                      VersionCase{"4.0", "Unknow"}, VersionCase{"11.0", "Unknow"}));

struct ArchitectureCase {
  const char* number;
  const char* text;
};
class ArchitectureTable : public ::testing::TestWithParam<ArchitectureCase> {};

TEST_P(ArchitectureTable, NamesTheNativeArchitecture) {
  ScopedEnv arch("TILLKIT_ARCH", GetParam().number);
  ScopedEnv wow("TILLKIT_WOW64",
                "1");  // a 32-bit program: the native architecture is still reported
  const ModelCatalogue catalogue;
  CString architecture, system_name;
  ASSERT_TRUE(catalogue.DetectSystem(architecture, system_name));
  EXPECT_EQ(architecture, GetParam().text);
}

// 0xFFFF has a text of its own, "Unknown architecture", while the other numbers without a name
// give "Unknown". The value may be written in decimal or in hexadecimal.
INSTANTIATE_TEST_SUITE_P(Architectures, ArchitectureTable,
                         ::testing::Values(ArchitectureCase{"0", "x86"},
                                           ArchitectureCase{"6", "Intel Itanium-based"},
                                           ArchitectureCase{"9", "x64"},
                                           ArchitectureCase{"0xFFFF", "Unknown architecture"},
                                           ArchitectureCase{"12", "Unknown"},  // Arm64
                                           ArchitectureCase{"5", "Unknown"}));

TEST(Detection, FailedVersionQueryLeavesBothOutputs) {
  ScopedEnv version("TILLKIT_WINVER", "not a version");
  const ModelCatalogue catalogue;
  // The outputs start with recognisable texts to show that a failed query writes to neither. A
  // caller thus keeps whatever it put there, which is why harvo detect prints empty names in this
  // case.
  CString architecture = "as set", system_name = "by the caller";
  EXPECT_FALSE(catalogue.DetectSystem(architecture, system_name));
  EXPECT_EQ(architecture, "as set");
  EXPECT_EQ(system_name, "by the caller");
}

TEST(Messages, ChineseOnlyFor0x0804) {
  // The texts as UTF-8; the table holds them as GBK bytes.
  const char* const chinese[] = {
      "请选择一个打印机类型",
      "安装过程发生错误！",
      "安装过程发生错误！\n请尝试<以管理员身份运行>安装文件。",
      "安装失败！",
      "安装成功！\n点击<确定>将退出此程序！",
      "安装成功！\n是否打印测试页？\n选择<是>将打印测试页。\n选择<否>将退出此程序。",
      "是否设置成默认打印机",
      "开始安装",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): the test page, one text over two lines
      ("               .  \r\n\r\n\r\n\r\n\r\n        恭喜！      \r\n如果您可以读取这个 \r\n信息，说明打印机驱 \r\n"
       "动已经安装成功了！  \r\n感谢您的使用！  \r\n\r\n打印机名称：\r\n\r\n\r\n\r\n\r\n   ** 测试页结束 **\r\n"),
      "安装打印机驱动过程发生错误！",
      "您的系统不支持此安装方式，\n是否尝试使用<添加打印机>方式进行安装？",
  };
  // The texts stand in the order of the message indexes. A message added to the table without a
  // text here stops the build, as does a lost comma that joins two texts into one.
  static_assert(std::size(chinese) == kMessageCount);
  MessageTable table;
  FillMessageTable(table, 0x0804);
  for (int i = 0; i < kMessageCount; ++i) {
    EXPECT_EQ(tillkit::AnsiToUtf8(table[i]), chinese[i]) << i;
    // The line above compares the decoded text, this one the stored bytes, so an entry must also
    // be encoded exactly as Utf8ToAnsi would do it.
    EXPECT_EQ(table[i], *tillkit::Utf8ToAnsi(chinese[i])) << i;
  }
  // The same table is filled again on purpose: every entry checked below still held Chinese text
  // from the call above and must be replaced. 0x0404 and 0x0C04 are Chinese languages that get
  // English texts.
  for (LANGID language : {0x0409, 0x0404, 0x0C04, 0x0000, 0x0407}) {
    FillMessageTable(table, language);
    EXPECT_EQ(table[kMsgMalfunction], "Malfunction !");
    EXPECT_EQ(table[kMsgMalfunctionAdmin],
              "Malfunction !\nPls try using <Run as administrator>open this App");
    EXPECT_EQ(table[kMsgDriverFailed], "Install printer driver failed !");
    EXPECT_EQ(table[kMsgSelectSeries], "Plese select a printer series");
    EXPECT_EQ(
        table[kMsgUnsupported],
        "Your system does not support this installation,\n Try to use the <Add Printer> to install ?");
  }
  // Both bodies of the test page begin with 15 blanks, a full stop and two blanks.
  for (LANGID language : {0x0804, 0x0409}) {
    FillMessageTable(table, language);
    // The 20 characters are 15 blanks, the full stop, two blanks and the line end of two.
    EXPECT_EQ(table[kMsgTestPageBody].substr(0, 20), std::string(15, ' ') + ".  \r\n");
  }
  // This relies on 0x0409 being last in the loop above, which leaves the table in English.
  EXPECT_NE(table[kMsgTestPageBody].find("\r\nPrinter Name:\r\n"), std::string::npos);
}

TEST(DriverRecord, DependentFilesMultiString) {
  // The length is given because the text holds zero bytes, at the first of which a plain
  // conversion would stop. The names with their closing zeros take 11 + 13 + 11 + 9 = 44 bytes,
  // and four more zeros make 48.
  const std::string expected("TTFSUB.GPD\0STDNAMES.GPD\0UNIRES.DLL\0KT35.DLL\0\0\0\0\0", 48);
  const ModelCatalogue catalogue;
  EXPECT_EQ(DependentFiles(catalogue.m_driverFiles[4]), expected);
  // The size is the same for each model because all the driver names in the catalogue are eight
  // characters long.
  EXPECT_EQ(DependentFiles("KT21.DLL").size(), 48u);
}

TEST(DriverRecord, StagingOrder) {
  const ModelCatalogue catalogue;
  // The model's own driver and description come first, then the six files common to all models.
  // Row 3 is LM440-D.
  const std::array<CString, 8> expected = {"KT31.DLL",     "KT31C.GPD",   "UNIDRV.DLL",
                                           "UNIDRVUI.DLL", "UNIRES.DLL",  "UNIDRV.HLP",
                                           "TTFSUB.GPD",   "STDNAMES.GPD"};
  EXPECT_EQ(StagedFiles(catalogue, 3), expected);
  // For another row only the first two entries change.
  EXPECT_EQ(StagedFiles(catalogue, 6)[0], "KT27.DLL");
  EXPECT_EQ(StagedFiles(catalogue, 6)[1], "KT27C.GPD");
}

TEST(Members, OnlyExactlyX64ChoosesTheX64Member) {
  // The addresses are compared, since InstallerFor hands out one of two fixed objects and not a
  // copy.
  EXPECT_EQ(&InstallerFor("x64"), &kX64Installer);
  // The comparison is exact: another letter case or a blank at the end already leads to the x86
  // member. The text DetectSystem gives for x64 must therefore stay as it is.
  for (const char* text :
       {"x86", "Intel Itanium-based", "Unknown", "Unknown architecture", "", "X64", "x64 "}) {
    EXPECT_EQ(&InstallerFor(text), &kX86Installer) << text;
  }
  EXPECT_STREQ(kX86Installer.environment, "Windows NT x86");
  // The folder before the backslash has the same name as the environment; %s takes the file name.
  EXPECT_STREQ(kX86Installer.source_format, "Windows NT x86\\%s");
  EXPECT_STREQ(kX64Installer.environment, "Windows x64");
  EXPECT_STREQ(kX64Installer.source_format, "Windows x64\\%s");
}

// The fixture is needed for Trace, which returns what UniquePrinterName wrote while searching.
class UniqueNames : public EngineFixture {};

TEST_F(UniqueNames, NoPrinterKeepsTheDisplayNameWithoutTrace) {
  EXPECT_EQ(UniquePrinterName("KT-21", {}, 0x0409), "KT-21");
  // A trace line is written for each printer compared, so an empty list leaves none.
  EXPECT_EQ(Trace(), "");
}

TEST_F(UniqueNames, CopyAfterTheOriginalRestartsTheScan) {
  // KT-21 (copy 1) then KT-21: the candidate becomes copy 1 at the second printer, the scan restarts,
  // and copy 1 clashes with the first printer.
  EXPECT_EQ(UniquePrinterName("KT-21", {"KT-21 (copy 1)", "KT-21"}, 0x0409), "KT-21 (copy 2)");
  // Each line is written after its comparison. On a clash n has already moved on to the next copy
  // number, temStr is the new candidate and i is -1, so that the loop's step brings it back to 0.
  // The second line shows this: KT-21 clashed, copy 1 is the candidate and n is 2. The last two
  // lines are a full pass without a clash, which ends the search.
  EXPECT_EQ(Trace(),
            "name=KT-21 (copy 1),i=0,n=1.temStr=KT-21,userLanguage=1033\r\n"
            "name=KT-21,i=-1,n=2.temStr=KT-21 (copy 1),userLanguage=1033\r\n"
            "name=KT-21 (copy 1),i=-1,n=3.temStr=KT-21 (copy 2),userLanguage=1033\r\n"
            "name=KT-21 (copy 1),i=0,n=3.temStr=KT-21 (copy 2),userLanguage=1033\r\n"
            "name=KT-21,i=1,n=3.temStr=KT-21 (copy 2),userLanguage=1033\r\n");
}

TEST_F(UniqueNames, FirstFreeNameWins) {
  // Copy 2 being taken does not matter: numbers are tried from 1 upwards, so a gap is filled.
  EXPECT_EQ(UniquePrinterName("KT-21", {"KT-21", "KT-21 (copy 2)"}, 0x0409), "KT-21 (copy 1)");
  EXPECT_EQ(UniquePrinterName("KT-21", {"KT-21", "KT-21 (copy 1)", "Other"}, 0x0409),
            "KT-21 (copy 2)");
  EXPECT_EQ(UniquePrinterName("KT-21", {nullptr, "KT-21"}, 0x0409),
            "KT-21 (copy 1)");  // a null name is empty
}

TEST_F(UniqueNames, ANameThatDiffersOnlyInLetterCaseClashes) {
  // The spoolers hold one printer per name without regard to case, so kt-21 takes KT-21, and
  // kt-21 (COPY 1) takes the first copy name; KT-21C is another name.
  EXPECT_EQ(UniquePrinterName("KT-21", {"kt-21", "KT-21C"}, 0x0409), "KT-21 (copy 1)");
  // KT-21 clashes with the third printer and becomes copy 1; the new scan meets the second printer
  // and makes it copy 2.
  EXPECT_EQ(UniquePrinterName("KT-21", {"KT-21C", "kt-21 (COPY 1)", "Kt-21"}, 0x0409),
            "KT-21 (copy 2)");
}

TEST_F(UniqueNames, ChineseCopyName) {
  // The name is built in GBK bytes, two for each of the two characters. The blank after \xBE is
  // part of the name and also ends the escape, which would otherwise take in the 1.
  EXPECT_EQ(UniquePrinterName("KT-21", {"KT-21"}, 0x0804), "KT-21 (\xB8\xB1\xB1\xBE 1)");
  EXPECT_EQ(Trace(),
            "name=KT-21,i=-1,n=2.temStr=KT-21 (\xB8\xB1\xB1\xBE 1),userLanguage=2052\r\n"
            "name=KT-21,i=0,n=2.temStr=KT-21 (\xB8\xB1\xB1\xBE 1),userLanguage=2052\r\n");
  // Traditional Chinese is English here.
  EXPECT_EQ(UniquePrinterName("KT-21", {"KT-21"}, 0x0404), "KT-21 (copy 1)");
}

}  // namespace

namespace {

// The driver folders hold every file the installation stages; each model's description says its geometry.
TEST(DriverFolders, HoldEveryFileAndDescribeEachModel) {
  const std::string drivers = tillkit::testing::SourceDir() + "/drivers/";
  const ModelCatalogue catalogue;
  for (const char* folder : {"Windows NT x86", "Windows x64"}) {
    // Four drivers, six descriptions and the six common files: everything that staging can ask for
    // over all models, in both folders.
    for (const char* file :
         {"KT21.DLL", "KT31.DLL", "KT35.DLL", "KT27.DLL", "KT21.GPD", "KT21C.GPD", "KT31C.GPD",
          "KT35.GPD", "KT27.GPD", "KT27C.GPD", "UNIDRV.DLL", "UNIDRVUI.DLL", "UNIRES.DLL",
          "UNIDRV.HLP", "TTFSUB.GPD", "STDNAMES.GPD"}) {
      EXPECT_TRUE(std::filesystem::is_regular_file(drivers + folder + "/" + file))
          << folder << "/" << file;
    }
    for (int model = 0; model < kModelCount; ++model) {
      const std::string name = catalogue.m_displayNames[static_cast<std::size_t>(model)];
      const std::string ppd = tillkit::testing::ReadFile(
          drivers + folder + "/" + catalogue.m_descriptionFiles[static_cast<std::size_t>(model)]);
      // rfind with position 0 tests whether the text begins with this line. The .GPD files hold
      // PPD text.
      EXPECT_EQ(ppd.rfind("*PPD-Adobe: \"4.3\"\n", 0), 0u) << name;
      // LM220-D and LM440-D share KT31C.GPD, so that file must name both products.
      EXPECT_NE(ppd.find("*Product: \"(" + name + ")\""), std::string::npos) << name;
      // The cutter goes by the last letter of the display name, not of the file: KT31C.GPD ends in
      // C too, but its models have no cutter. A new model has to keep to this naming or the test
      // must change.
      const bool cutter = name.back() == 'C';
      EXPECT_NE(ppd.find(cutter ? "*TillCutter: True\n" : "*TillCutter: False\n"),
                std::string::npos)
          << name;
      // The cut option must be offered with a cutter and be absent without one; the comparison
      // checks both.
      EXPECT_EQ(ppd.find("*OpenUI *CutMedia") != std::string::npos, cutter) << name;
      // This takes in KT-21 and KT-21C. At 203 dpi, about 8 dots to the millimetre, 384 dots are
      // 48 mm on the 58 mm paper and 576 dots are 72 mm on the 80 mm paper.
      const bool narrow = name.rfind("KT-21", 0) == 0;
      EXPECT_NE(ppd.find(narrow ? "*TillPaperWidth: \"58\"" : "*TillPaperWidth: \"80\""),
                std::string::npos)
          << name;
      EXPECT_NE(ppd.find(narrow ? "*TillDotsPerLine: \"384\"" : "*TillDotsPerLine: \"576\""),
                std::string::npos)
          << name;
      EXPECT_NE(ppd.find("*DefaultResolution: 203dpi"), std::string::npos) << name;
      EXPECT_NE(ppd.find("*cupsFilter: \"application/vnd.cups-raster 0 rastertotill\""),
                std::string::npos)
          << name;
      // Both folders must hold the same description, so a change to one has to be made in the
      // other. In the x86 round the file is compared with itself.
      EXPECT_EQ(ppd, tillkit::testing::ReadFile(
                         drivers + "Windows NT x86/" +
                         catalogue.m_descriptionFiles[static_cast<std::size_t>(model)]));
    }
  }
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
#include "platform/registry/reg_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/paths.h"
#include "platform/win_types.h"
#include "platform/testing/temp_prefix.h"

namespace tillkit::registry {
namespace {

// Checks the registry script reader and writer against literal bytes and against each other. Two
// scripts read from disk must parse to the same keys and be written back unchanged, and a table of
// malformed scripts must each fail at a stated line. KeysOf is the bridge, regrouping the flat
// list of parsed operations into the key list the writer takes. Expected data holding NUL bytes is
// built with explicit lengths, because a bare literal would end at the first one.
std::string Fixture(const std::string& name) {
  return testing::ReadFile(testing::SourceDir() + "/platform/registry/testdata/" + name);
}

// Writes each code unit low byte first and adds no byte-order mark, so u"A" gives 41 00 and a
// character outside the basic plane gives four bytes.
std::string Utf16(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The keys of a script without deletions, in the order it names them.
std::vector<RegFileKey> KeysOf(const RegFileContent& content) {
  std::vector<RegFileKey> keys;
  for (const auto& op : content.ops) {
    std::string name = op.root;
    for (const auto& element : op.path) name += "\\" + element;
    if (op.kind == HiveOp::CreateKey) keys.push_back({name, {}});
    // Values attach to the key line before them. back() needs that key to exist, which holds for
    // parsed input because the reader refuses a value that stands before any key.
    if (op.kind == HiveOp::SetValue) keys.back().values.push_back(op.value);
  }
  return keys;
}

const char* kPrinters =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\POSPrinter";

// The two forms Windows writes of one store (names in Chinese, every value type) give the same
// operations, with names, texts and string data in GBK and every other value's bytes as written,
// and each is written back byte for byte.
TEST(RegFile, BothFormsReadToTheSameValuesAndWriteBackExactly) {
  const std::string unicode = Fixture("store-5.00.reg"), ansi = Fixture("store-regedit4.reg");
  const RegFileContent from_unicode = ParseRegFile(unicode), from_ansi = ParseRegFile(ansi);
  ASSERT_TRUE(from_unicode.ok) << from_unicode.line << ": " << from_unicode.error;
  ASSERT_TRUE(from_ansi.ok) << from_ansi.line << ": " << from_ansi.error;
  EXPECT_EQ(from_unicode.format, RegFileFormat::kUnicode);
  EXPECT_EQ(from_ansi.format, RegFileFormat::kRegedit4);

  const auto keys = KeysOf(from_unicode);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].name, kPrinters);
  EXPECT_EQ(keys[2].name, std::string(kPrinters) + "\\KT-31_1");
  // Data is compared as stored bytes: BaudRate 80 25 00 00 is 0x2580, or 9600, low byte first, and
  // Counter sets its lowest and highest bytes differently so that a swapped order would show.
  // NoNul has no terminator and must not gain one.
  const std::vector<RegValue> expected = {
      {"", REG_SZ, std::string("Omtrex.posprinter.1\0", 20)},
      {"Port", REG_SZ, std::string("COM1\0", 5)},
      {"BaudRate", REG_DWORD, std::string("\x80\x25\0\0", 4)},
      {"Path", REG_EXPAND_SZ, std::string("%SystemRoot%\\\xCE\xC4\xBC\xFE\0", 18)},
      {"Fonts", REG_MULTI_SZ, std::string("A\0\xCB\xCE\xCC\xE5\0\0", 8)},
      {"Counter", REG_QWORD, std::string("\1\0\0\0\0\0\0\x80", 8)},
      {"Nothing", REG_NONE, ""},
      {"Logo", REG_BINARY,
       [] {
         std::string bytes;
         // Bytes 00 to 20 hex are 33 values; at three columns each they pass the 76 columns after
         // which a hex list breaks, so this value needs a continued line.
         for (int i = 0; i <= 0x20; ++i) bytes.push_back(static_cast<char>(i));
         return bytes;
       }()},
      {"Quoted", REG_SZ, std::string("a \"b\" \\c\0", 9)},
      {"NoNul", REG_SZ, "ab"},
  };
  ASSERT_EQ(keys[1].values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(keys[1].values[i].name, expected[i].name);
    EXPECT_EQ(keys[1].values[i].type, expected[i].type);
    EXPECT_EQ(keys[1].values[i].data, expected[i].data);
  }
  EXPECT_EQ(keys[0].values[0].name,
            "\xCA\xD5\xD2\xF8\xCC\xA8\xB4\xF2\xD3\xA1\xBB\xFA");            // 收银台打印机
  EXPECT_EQ(keys[2].values[1].data, std::string("\xC7\xB0\xCC\xA8\0", 5));  // 前台

  const auto ansi_keys = KeysOf(from_ansi);
  ASSERT_EQ(ansi_keys.size(), keys.size());
  // The table above is checked only against the UTF-16 script; comparing the two parses value by
  // value carries it over to the REGEDIT4 script.
  for (std::size_t k = 0; k < keys.size(); ++k) {
    EXPECT_EQ(ansi_keys[k].name, keys[k].name);
    ASSERT_EQ(ansi_keys[k].values.size(), keys[k].values.size());
    for (std::size_t i = 0; i < keys[k].values.size(); ++i) {
      EXPECT_EQ(ansi_keys[k].values[i].name, keys[k].values[i].name);
      EXPECT_EQ(ansi_keys[k].values[i].type, keys[k].values[i].type);
      EXPECT_EQ(ansi_keys[k].values[i].data, keys[k].values[i].data) << keys[k].values[i].name;
    }
  }
  EXPECT_EQ(WriteRegFile(keys, RegFileFormat::kUnicode), unicode);
  // Written from the keys of the UTF-16 script, so a match with the ANSI file shows more than a
  // reader and writer undoing each other within one format.
  EXPECT_EQ(WriteRegFile(keys, RegFileFormat::kRegedit4), ansi);
}

// A text whose last byte is a GBK lead byte with nothing after it (REG_SZ data as a hex(1) line
// gives any bytes): in quotes the reader would take the closing quote as its second byte, so it is
// written back as hex(1) and reads to the same bytes.
TEST(RegFile, ATextEndingInALoneLeadByteIsWrittenAsHex) {
  const std::string script =
      std::string("REGEDIT4\r\n\r\n[") + kPrinters +
      "]\r\n\"Path\"=hex(1):25,53,2c,fe,00\r\n\"Whole\"=\"\xb4\xf2\"\r\n\r\n";
  const RegFileContent read = ParseRegFile(script);
  ASSERT_TRUE(read.ok) << read.line << ": " << read.error;
  ASSERT_EQ(read.ops.size(), 3u);
  EXPECT_EQ(read.ops[1].value.data, std::string("%S,\xfe\0", 5));
  const std::string written = WriteRegFile(KeysOf(read), RegFileFormat::kRegedit4);
  EXPECT_NE(written.find("\"Path\"=hex(1):25,53,2c,fe,00\r\n"), std::string::npos) << written;
  // b4 f2 is a complete pair, so this text keeps its quoted form; only the dangling fe forces hex.
  EXPECT_NE(written.find("\"Whole\"=\"\xb4\xf2\"\r\n"), std::string::npos) << written;
  const RegFileContent again = ParseRegFile(written);
  ASSERT_TRUE(again.ok) << again.line << ": " << again.error;
  ASSERT_EQ(again.ops.size(), 3u);
  EXPECT_EQ(again.ops[1].value.data, read.ops[1].value.data);
  EXPECT_EQ(again.ops[2].value.data, read.ops[2].value.data);
}

TEST(RegFile, DeletionsAndEditorLeniency) {
  const RegFileContent content = ParseRegFile(
      "REGEDIT4\n"
      "; a comment\n"
      "[HKEY_CURRENT_USER\\Software\\A]\n"
      "\"Gone\"=-\n"
      "  \"Spaced\" = \"x\"  \n"
      "[-HKEY_CLASSES_ROOT\\Old\\Key]\n"
      "[hkey_local_machine\\SOFTWARE]\n");
  ASSERT_TRUE(content.ok) << content.line << ": " << content.error;
  ASSERT_EQ(content.ops.size(), 5u);
  EXPECT_EQ(content.ops[1].kind, HiveOp::DeleteValue);
  EXPECT_EQ(content.ops[1].value.name, "Gone");
  EXPECT_EQ(content.ops[1].line, 4u);
  EXPECT_EQ(content.ops[2].value.data, std::string("x\0", 2));
  EXPECT_EQ(content.ops[3].kind, HiveOp::DeleteKey);
  EXPECT_EQ(content.ops[3].root, "HKEY_CLASSES_ROOT");
  EXPECT_EQ(content.ops[3].path, (KeyPath{"Old", "Key"}));
  EXPECT_EQ(content.ops[4].root, "HKEY_LOCAL_MACHINE");
}

struct BadScript {
  std::string bytes;
  std::size_t line;
  const char* error_part;
};

class RegFileErrors : public ::testing::TestWithParam<BadScript> {};

TEST_P(RegFileErrors, NameTheLineAndGiveNoOperations) {
  const RegFileContent content = ParseRegFile(GetParam().bytes);
  EXPECT_FALSE(content.ok);
  // Many cases hold a valid key line before the bad one, yet its operation must not be returned,
  // so a caller cannot apply half a script.
  EXPECT_TRUE(content.ops.empty());
  EXPECT_EQ(content.line, GetParam().line);
  EXPECT_NE(content.error.find(GetParam().error_part), std::string::npos) << content.error;
}

const std::string kU =
    "\xFF\xFE" + Utf16(u"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n");

// A bad byte is reported on the continued line that holds it (4), but a list that runs out is
// reported on its last line (3). In the UTF-16 cases, 00,d8 is the lone surrogate D800, the emoji
// is valid Unicode with no GBK form, and the last script ends in half a code unit. Tests are named
// by position, so a case inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegFileErrors,
    ::testing::Values(
        BadScript{"", 1, "does not begin"},
        BadScript{"Windows Registry Editor Version 5.00\r\n", 1, "does not begin"},
        BadScript{"REGEDIT4\n\"v\"=\"x\"\n", 2, "before any key"},
        BadScript{"REGEDIT4\n[HKEY_USERS\\A]\n", 2, "is not under"},
        BadScript{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\\\B]\n", 2, "empty"},
        BadScript{"REGEDIT4\n[-HKEY_LOCAL_MACHINE]\n", 2, "root key"},
        BadScript{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"open\n", 3, "closing quote"},
        BadScript{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:01,\\\n  zz\n", 4, "bad byte"},
        BadScript{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:01,\\\n", 3, "past the end"},
        BadScript{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:123456789\n", 3, "dword"},
        BadScript{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=wrong\n", 3, "unknown value form"},
        BadScript{"REGEDIT4\n[-HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"x\"\n", 3, "follows a key deletion"},
        BadScript{kU + Utf16(u"\"v\"=hex(2):41,00,42\r\n"), 3, "even number"},
        BadScript{kU + Utf16(u"\"v\"=hex(7):00,d8,00,00\r\n"), 3, "not valid UTF-16LE"},
        BadScript{kU + Utf16(u"\"\U0001F600\"=\"x\"\r\n"), 3, "cannot hold"},
        BadScript{kU + std::string("\"\0v", 3), 3, "not valid UTF-16LE"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace tillkit::registry

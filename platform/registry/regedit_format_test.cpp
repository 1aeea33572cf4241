// SPDX-License-Identifier: Apache-2.0
#include "platform/registry/regedit_format.h"

#include <gtest/gtest.h>

namespace tillkit::registry {
namespace {

constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

Hive Parse(std::string_view text) {
  Hive hive;
  const ParseOutcome outcome = ParseRegedit(text, 0, 1, kRoot, hive);
  EXPECT_TRUE(outcome.ok) << "line " << outcome.line << ": " << outcome.error;
  return hive;
}

// Every value the store can hold comes back from the file with the same name, type and bytes.
TEST(RegeditFormat, ValuesSurviveTheTextForm) {
  const std::vector<RegValue> values = {
      {"", 1, std::string("Omtrex.posprinter.1\0", 20)},
      {"Text with \"quotes\" and \\ backslash", 1, std::string("a \"b\" \\c\0\0", 10)},
      {"NoTerminator", 1, "abc"},
      {"TwoLines", 1, std::string("one\ntwo\0", 8)},
      {"InnerNul", 1, std::string("a\0b\0", 4)},
      {"Minus one", 4, Bytes({0xff, 0xff, 0xff, 0xff})},
      {"ShortDword", 4, Bytes({1, 2, 3})},
      {"Empty", 3, ""},
      {"Long binary", 3, std::string(300, '\x5a')},
      {"Multi", 7, std::string("a\0b\0\0", 5)},
      {"Quad", 11, Bytes({1, 0, 0, 0, 0, 0, 0, 0x80})},
      // GBK text whose second bytes are a backslash (0x5C) and a quote-free high byte.
      {"\xC4\xFA\x5C\xBA\xC3", 1, std::string("\x95\x5C\xD6\xD0\0", 5)},
      // Bytes that are no GBK text: lead bytes without a second byte, before the closing quote, before
      // a quote or backslash, before 0x7F.
      {"Caf\xE9", 1, std::string("Caf\xE9\0", 5)},
      {"\xE9\x7F\xE9", 1, std::string("\xE9\x7F\x7F\xE9\\\0\0", 7)},
      {"Quote\xE9\"", 1, std::string("\xE9\"\xE9\\\xE9\0\0", 7)},
  };
  Hive hive;
  for (const auto& v : values) hive.Apply({HiveOp::SetValue, {"SOFTWARE", "K\xB1\x5C"}, v});
  hive.Apply({HiveOp::CreateKey, {"SOFTWARE", "Empty key"}, {}});
  // Key names ending in a lone lead byte, before the next level's backslash and at the end.
  const KeyPath lone = {"SOFTWARE", "Caf\xE9", "\xE9\x7F", "\xE9"};
  hive.Apply({HiveOp::CreateKey, lone, {}});

  const std::string text = SerializeHive(hive, kRoot);
  Hive back = Parse(text);
  const RegKey* key = back.Find({"software", "k\xB1\x5C"});
  ASSERT_NE(key, nullptr) << text;
  ASSERT_EQ(key->values().size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].name);
    EXPECT_EQ(key->values()[i].name, values[i].name);
    EXPECT_EQ(key->values()[i].type, values[i].type);
    EXPECT_EQ(key->values()[i].data, values[i].data);
  }
  EXPECT_NE(back.Find({"SOFTWARE", "Empty key"}), nullptr);
  EXPECT_NE(back.Find(lone), nullptr) << text;
  EXPECT_EQ(SerializeHive(back, kRoot), text);
  // The same through a change record.
  Hive replayed =
      Parse(std::string(kRegeditHeader) +
            SerializeChange({{HiveOp::SetValue, lone, values[values.size() - 3]}}, kRoot));
  ASSERT_NE(replayed.Find(lone), nullptr);
  EXPECT_EQ(replayed.Find(lone)->values()[0].data, values[values.size() - 3].data);
}

// A lead byte without its second byte cannot join the quote after it: names are marked with 0x7F, texts
// are written as hex(1) bytes.
TEST(RegeditFormat, LoneLeadByteIsMarked) {
  Hive hive;
  hive.Apply({HiveOp::SetValue, {"K\xE9"}, {"Caf\xE9", 1, std::string("Caf\xE9\0", 5)}});
  hive.Apply({HiveOp::SetValue, {"K\xE9", "S"}, {"\xC4\xFA", 1, std::string("\xC4\xFA\0", 3)}});
  EXPECT_EQ(SerializeHive(hive, kRoot),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K\xE9\x7F]\n\"Caf\xE9\x7F\"=hex(1):43,61,66,e9,00\n\n"
            "[HKEY_LOCAL_MACHINE\\K\xE9\x7F\\S]\n\"\xC4\xFA\"=\"\xC4\xFA\"\n\n");
}

// A 0x7F after a lead byte where the writer never puts the marker (before more of the name or text) is
// a byte of the name: the hive reads to names that are written back as they were read. Taken as the
// marker, the first key lost its lead byte's loneness, and "\xCB\\" (one character) became a split.
TEST(RegeditFormat, AMarkerWhereTheWriterPutsNoneIsAByte) {
  struct Case {
    const char* what;
    std::string file;
    KeyPath key;
    std::string value_name;
  } const cases[] = {
      {"key path",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\\x88\x7F\xEA\xCD\xCB\\OLE\\P]\n@=\"x\"\n",
       {"\x88\x7F\xEA\xCD\xCB\\OLE", "P"},
       ""},
      {"value name",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K]\n\"\x88\x7F\xEA\xCD\xCB\\\"=\"x\"\n",
       {"K"},
       "\x88\x7F\xEA\xCD\xCB\\"},
  };
  for (const Case& c : cases) {
    const Hive hive = Parse(c.file);
    const RegKey* key = hive.Find(c.key);
    ASSERT_NE(key, nullptr) << c.what << "\n" << SerializeHive(hive, kRoot);
    ASSERT_EQ(key->values().size(), 1u) << c.what;
    EXPECT_EQ(key->values()[0].name, c.value_name) << c.what;
    const std::string written = SerializeHive(hive, kRoot);
    EXPECT_EQ(SerializeHive(Parse(written), kRoot), written) << c.what;
  }
}

TEST(RegeditFormat, ShortFormsAreUsedWhereExact) {
  Hive hive;
  hive.Apply({HiveOp::SetValue, {"S"}, {"", 1, std::string("x\0", 2)}});
  hive.Apply({HiveOp::SetValue, {"S"}, {"BaudRate", 4, Bytes({4, 0, 0, 0})}});
  hive.Apply({HiveOp::SetValue, {"S"}, {"NoNul", 1, "ab"}});
  EXPECT_EQ(
      SerializeHive(hive, kRoot),
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\S]\n@=\"x\"\n\"BaudRate\"=dword:00000004\n\"NoNul\"=hex(1):61,62\n\n");
}

TEST(RegeditFormat, ImportSemanticsOfTheEditor) {
  Hive hive = Parse(
      "REGEDIT4\r\n\r\n"
      "; a comment\r\n"
      "[HKEY_LOCAL_MACHINE\\A\\B]\r\n"
      "\"v\"=\"1\"\r\n"
      "\"w\"=hex:01,\\\r\n  02,03\r\n"
      "[hkey_local_machine\\a\\b]\r\n"
      "\"V\"=\"2\"\r\n"
      "\"w\"=-\r\n"
      "[HKEY_LOCAL_MACHINE\\A\\C\\D]\r\n"
      "[-HKEY_LOCAL_MACHINE\\A\\C]\r\n");
  const RegKey* b = hive.Find({"A", "B"});
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->values().size(), 1u);
  EXPECT_EQ(b->values()[0].name, "v");  // the case it was created with
  EXPECT_EQ(b->values()[0].data, std::string("2\0", 2));
  EXPECT_EQ(hive.Find({"A", "C"}), nullptr);
}

struct BadFile {
  const char* text;
  std::size_t line;
  const char* error_part;
};

class RegeditErrors : public ::testing::TestWithParam<BadFile> {};

TEST_P(RegeditErrors, NameTheLine) {
  Hive hive;
  const ParseOutcome outcome = ParseRegedit(GetParam().text, 0, 1, kRoot, hive);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.line, GetParam().line);
  EXPECT_NE(outcome.error.find(GetParam().error_part), std::string::npos) << outcome.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegeditErrors,
    ::testing::Values(
        BadFile{"Windows Registry Editor Version 5.00\n", 1, "REGEDIT4"},
        BadFile{"REGEDIT4\n\n\"v\"=\"x\"\n", 3, "before any key"},
        BadFile{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"open\n", 3, "closing quote"},
        BadFile{"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n", 2, "not under"},
        BadFile{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:01,zz\n", 3, "bad byte"},
        BadFile{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:123456789\n", 3, "dword"},
        BadFile{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\\\B]\n", 2, "empty"},
        BadFile{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\ngarbage\n", 3, "a line must be"},
        BadFile{"REGEDIT4\n; end\n", 2, "without"},
        // Damaged files: empty, cut within the header, within a key line, within a hex list.
        BadFile{"", 1, "the file is empty"}, BadFile{"REGED", 1, "ends within its first line"},
        BadFile{"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\S", 3, "must end with ]"},
        BadFile{"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\S]\n\"b\"=hex:01,\\\n", 4, "continues past"}),
    [](const auto& info) {
      return "Line" + std::to_string(info.param.line) + "Case" + std::to_string(info.index);
    });

// A change record cut short at any byte is either applied whole or not at all, and the parser says
// where the complete content ends so that a writer can cut the rest off.
TEST(RegeditFormat, TornRecordIsNeverHalfApplied) {
  const std::string base = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\S]\n\"Port\"=\"COM1\"\n\n";
  const std::string record =
      SerializeChange({{HiveOp::SetValue, {"S"}, {"Port", 1, std::string("COM2\0", 5)}},
                       {HiveOp::SetValue, {"S"}, {"Bin", 3, std::string(100, '\x11')}},
                       {HiveOp::DeleteKey, {"Gone"}, {}}},
                      kRoot);
  const std::string full = base + "[HKEY_LOCAL_MACHINE\\Gone]\n" + record;
  const std::size_t start = full.size() - record.size();
  for (std::size_t cut = start; cut <= full.size(); ++cut) {
    Hive hive;
    const ParseOutcome outcome =
        ParseRegedit(std::string_view(full).substr(0, cut), 0, 1, kRoot, hive);
    ASSERT_TRUE(outcome.ok) << "cut at " << cut << ": " << outcome.error;
    const bool applied = cut == full.size();
    const RegValue* port = hive.Find({"S"})->FindValue("Port");
    EXPECT_EQ(port->data, applied ? std::string("COM2\0", 5) : std::string("COM1\0", 5))
        << "cut at " << cut;
    EXPECT_EQ(hive.Find({"S"})->FindValue("Bin") != nullptr, applied);
    EXPECT_EQ(hive.Find({"Gone"}) == nullptr, applied);
    EXPECT_EQ(outcome.consumed, applied ? full.size() : start);
  }
}

// Reading only what was appended gives the same tree as reading the whole file.
TEST(RegeditFormat, AppendedRecordsReadOnTheirOwn) {
  const std::string base = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\S]\n\"a\"=\"1\"\n\n";
  const std::string record =
      SerializeChange({{HiveOp::SetValue, {"S"}, {"b", 4, Bytes({2, 0, 0, 0})}}}, kRoot);
  Hive hive;
  const ParseOutcome first = ParseRegedit(base, 0, 1, kRoot, hive);
  const ParseOutcome second =
      ParseRegedit(record, first.consumed, first.lines_consumed + 1, kRoot, hive);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.consumed, base.size() + record.size());
  EXPECT_EQ(second.first_change, base.size());
  EXPECT_EQ(SerializeHive(hive, kRoot), SerializeHive(Parse(base + record), kRoot));
}

}  // namespace
}  // namespace tillkit::registry

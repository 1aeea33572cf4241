// SPDX-License-Identifier: Apache-2.0
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::testing::ReadFile;
using tillkit::testing::TempPrefix;

// Exercises the registry calls against a hive file that lives in a temporary prefix. The fixture's
// helpers create a key or store a text and check the result themselves, so the tests can
// concentrate on error codes, sizes, order and letter case. Most tests stay with the calls; others
// read the hive file's text, or write it and then call ForgetAllHives so that the next call has to
// load the file again. A handle from Create belongs to the test, which must close it.
class RegistryApi : public ::testing::Test {
 protected:
  // Checks with EXPECT because gtest's ASSERT macros need a function returning void; after a
  // failure the test carries on with whatever key holds, initially null.
  HKEY Create(const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, disposition),
              ERROR_SUCCESS);
    return key;
  }
  // The stored length counts the terminator, so "COM3" becomes 5 bytes. A failed ASSERT leaves
  // only this helper, not the test that called it.
  void SetString(HKEY key, const char* name, const char* text) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             static_cast<DWORD>(std::strlen(text) + 1)),
              ERROR_SUCCESS);
  }
  // gtest builds a new fixture object for each test. Several tests use the same key S and expect
  // exact contents, so they depend on not sharing a prefix.
  TempPrefix prefix_;
};

TEST_F(RegistryApi, CreateReportsCreatedThenOpenedAndMakesEveryLevel) {
  DWORD disposition = 0;
  HKEY key = Create("SOFTWARE\\A\\B\\C", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  // The same path in lower case must find the existing key instead of making a second one beside
  // it.
  key = Create("software\\a\\b\\c", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
  // Only the deepest path was asked for, so opening a middle level shows that the missing parents
  // became real keys.
  HKEY mid = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\A\\b", 0, KEY_READ, &mid), ERROR_SUCCESS);
  char name[16];
  EXPECT_EQ(RegEnumKeyA(mid, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "C");
  RegCloseKey(mid);
  // Names keep the case they were created with.
  EXPECT_NE(ReadFile(prefix_.hive_path()).find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B\\C]"),
            std::string::npos);
}

TEST_F(RegistryApi, OpenErrors) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // A leading backslash makes the path malformed, which is reported differently from a well-formed
  // path to a missing key.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\SOFTWARE", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x1234), "x", 0, KEY_READ, &key),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
  // One character more than the 255 Windows allows in a key name.
  const std::string long_name(256, 'x');
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, long_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryApi, QueryValueBufferRules) {
  HKEY key = Create("S");
  SetString(key, "Port", "COM3");  // 5 bytes with the terminator
  DWORD type = 0, size = 0;
  // No buffer: the size.
  EXPECT_EQ(RegQueryValueExA(key, "port", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 5u);
  // Too small: ERROR_MORE_DATA and the needed size.
  BYTE small[4];
  // The size goes in as the buffer's capacity and comes out as the value's length, so it has to be
  // set again before each call that passes a buffer.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key, "Port", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);
  // The limit is inclusive: 5 bytes of room are enough for 4 characters and the terminator.
  BYTE exact[5];
  size = sizeof exact;
  EXPECT_EQ(RegQueryValueExA(key, "Port", nullptr, nullptr, exact, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(exact, "COM3", 5), 0);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, exact, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(key, "Missing"), ERROR_FILE_NOT_FOUND);
  // Stored as Port and deleted as PORT; the query that follows proves that the value is gone.
  EXPECT_EQ(RegDeleteValueA(key, "PORT"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, "Port", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryApi, EnumValueBufferRulesAndCreationOrder) {
  HKEY key = Create("S");
  SetString(key, "Zeta", "1");
  SetString(key, "Alpha", "22");
  SetString(key, "", "default");
  SetString(key, "zeta", "333");  // an update keeps the place and the name's case
  const struct {
    const char* name;
    const char* data;
  } expected[] = {{"Zeta", "333"}, {"Alpha", "22"}, {"", "default"}};
  for (DWORD i = 0; i < 3; ++i) {
    char name[8];
    BYTE data[16];
    // Declared inside the loop because each call overwrites the sizes. At index 0 the name size
    // goes from 8 to 4 for "Zeta", and the data size from 16 to 4 for "333" with its terminator.
    DWORD name_size = sizeof name, data_size = sizeof data, type = 0;
    ASSERT_EQ(RegEnumValueA(key, i, name, &name_size, nullptr, &type, data, &data_size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, expected[i].name);
    EXPECT_EQ(name_size, std::strlen(expected[i].name));      // without the terminator
    EXPECT_EQ(data_size, std::strlen(expected[i].data) + 1);  // with it
    EXPECT_STREQ(reinterpret_cast<char*>(data), expected[i].data);
  }
  // The buffer is filled beforehand so that a partly copied name would show: when the name does
  // not fit, neither it nor its size may change.
  char name[8] = "keep";
  BYTE data[2];
  DWORD name_size = 4, data_size = sizeof data;  // "Zeta" needs 5 with its terminator
  EXPECT_EQ(RegEnumValueA(key, 0, name, &name_size, nullptr, nullptr, data, &data_size),
            ERROR_MORE_DATA);
  EXPECT_STREQ(name, "keep");
  EXPECT_EQ(name_size, 4u);
  // Now the name fits and only the data is short, 2 bytes against the 4 of "333". Unlike a short
  // name buffer, this reports the needed size.
  name_size = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 0, name, &name_size, nullptr, nullptr, data, &data_size),
            ERROR_MORE_DATA);
  EXPECT_EQ(data_size, 4u);
  name_size = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 3, name, &name_size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);

  // The subkey count starts at 9 because the expected answer is 0, which an untouched variable
  // would otherwise match.
  DWORD values = 0, longest_name = 0, longest_data = 0, subkeys = 9;
  EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                             &longest_name, &longest_data, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 3u);
  EXPECT_EQ(subkeys, 0u);
  // The name length leaves out the terminator ("Alpha" is 5), while the data length includes it
  // ("default" is 7 + 1 = 8).
  EXPECT_EQ(longest_name, 5u);
  EXPECT_EQ(longest_data, 8u);
  RegCloseKey(key);
}

TEST_F(RegistryApi, SubkeysEnumerateInNameOrderWithoutRegardToCase) {
  for (const char* name : {"S\\beta", "S\\Alpha", "S\\gamma", "S\\ALPHA2"})
    RegCloseKey(Create(name));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "S", 0, KEY_READ, &key), ERROR_SUCCESS);
  std::string order;
  char name[16];
  // Any error ends the loop, including a name that is too long, so the buffer must hold the
  // longest name: ALPHA2 needs 7 bytes.
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
    order += std::string(name) + ",";
  // Plain byte order would put ALPHA2 before Alpha, since 'L' sorts before 'l'.
  EXPECT_EQ(order, "Alpha,ALPHA2,beta,gamma,");
  // "Alpha" needs 6 bytes with its terminator, one more than offered.
  EXPECT_EQ(RegEnumKeyA(key, 0, name, 5), ERROR_MORE_DATA);
  RegCloseKey(key);
}

TEST_F(RegistryApi, DeletingTreesAndUsingDeletedKeys) {
  RegCloseKey(Create("S\\Device\\Sub\\Deeper"));
  // Opened before the deletion and kept, to see what a handle does once its key is gone.
  HKEY device = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "S\\Device", 0, KEY_ALL_ACCESS, &device),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "S\\Device"), ERROR_ACCESS_DENIED);  // it has subkeys
  EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "s\\device"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "S\\Device"),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The handle is still recognised, so the error is about the deleted key and not an invalid
  // handle, and the write does not bring the key back.
  EXPECT_EQ(RegSetValueExA(device, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>("\1\0\0\0"), 4),
            ERROR_KEY_DELETED);
  RegCloseKey(device);
  // Deleting the tree takes Device and what lies below it, but leaves the parent.
  HKEY s = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "S", 0, KEY_READ, &s), ERROR_SUCCESS);
  RegCloseKey(s);
  EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, ""), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(RegistryApi, ReadOnlyHandleCannotWrite) {
  RegCloseKey(Create("S"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "S", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("a"), 2),
            ERROR_ACCESS_DENIED);
  // No value x exists, yet the answer is not ERROR_FILE_NOT_FOUND: missing write access decides
  // the result first.
  EXPECT_EQ(RegDeleteValueA(key, "x"), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
}

TEST_F(RegistryApi, ValueNamesWithLineBreaksAreRefused) {
  HKEY key = Create("S");
  // The hive is text with each value on a line of its own, where a raw line break would split the
  // name.
  EXPECT_EQ(RegSetValueExA(key, "a\nb", 0, REG_SZ, reinterpret_cast<const BYTE*>("a"), 2),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

}  // namespace

namespace {

// A text, value name or key name ending in a GBK lead byte reads back exactly, in this process and
// in the next one, and the hive stays readable.
TEST_F(RegistryApi, BytesThatAreNoGbkTextReadBackExactly) {
  // The keys are made and opened one level at a time. In a joined path the byte E9 would be
  // followed by a backslash (5C), which is a valid second byte in GBK, so the two could be taken
  // for one character.
  HKEY key = Create("SOFTWARE\\Caf\xE9");
  HKEY sub = nullptr;
  ASSERT_EQ(RegCreateKeyExA(key, "Sub\xE9", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  HKEY below = nullptr;
  ASSERT_EQ(RegCreateKeyExA(sub, "Below", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, nullptr),
            ERROR_SUCCESS);
  SetString(below, "Caf\xE9", "Caf\xE9");
  RegCloseKey(below);
  RegCloseKey(sub);
  RegCloseKey(key);
  // The first pass loads what the creation wrote; the second loads what was written after that
  // load, when More was added, so the odd bytes must survive being read and saved again.
  for (int pass = 0; pass < 2; ++pass) {
    tillkit::registry::ForgetAllHives();  // the second pass reads the file as a new process would
    HKEY read = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Caf\xE9", 0, KEY_READ, &read),
              ERROR_SUCCESS);
    HKEY read_sub = nullptr;
    ASSERT_EQ(RegOpenKeyExA(read, "Sub\xE9", 0, KEY_READ, &read_sub), ERROR_SUCCESS);
    HKEY read_below = nullptr;
    ASSERT_EQ(RegOpenKeyExA(read_sub, "Below", 0, KEY_READ, &read_below), ERROR_SUCCESS);
    char name[16];
    BYTE data[16];
    DWORD name_size = sizeof name, data_size = sizeof data, type = 0;
    ASSERT_EQ(RegEnumValueA(read_below, 0, name, &name_size, nullptr, &type, data, &data_size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(name, name_size), "Caf\xE9");
    // The explicit length keeps the terminator in the expected text: 4 bytes and a zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), data_size), std::string("Caf\xE9\0", 5));
    for (HKEY k : {read_below, read_sub, read}) RegCloseKey(k);
    // Further changes still work.
    HKEY more = Create("SOFTWARE\\More");
    SetString(more, "Port", "COM1");
    RegCloseKey(more);
  }
  EXPECT_EQ(tillkit::registry::HiveErrorText(), "");
}

// A damaged hive is refused, never written, and its error names the file and what is wrong with it.
TEST_F(RegistryApi, DamagedHiveNamesFileAndReason) {
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {"", "HKLM.reg, line 1: the file is empty (it must begin with the line REGEDIT4)"},
      {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"Port\"=\"CO",
       "HKLM.reg, line 4: the text has no closing quote"},
      {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTW", "HKLM.reg, line 3: a key line must end with ]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    tillkit::testing::WriteFile(prefix_.hive_path(), c.text);
    // Must come after the write: a hive still held in memory could answer the calls without the
    // damaged text being read.
    tillkit::registry::ForgetAllHives();
    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key),
              ERROR_REGISTRY_CORRUPT);
    // Creating a key would have to save the hive, so this is the call that could replace the
    // damaged file; the comparison at the end shows its bytes unchanged.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\X", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_REGISTRY_CORRUPT);
    const std::string error = tillkit::registry::HiveErrorText(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(error, prefix_.dir() + "/registry/" + c.reason);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFile(prefix_.hive_path()), c.text);
  }
}

}  // namespace

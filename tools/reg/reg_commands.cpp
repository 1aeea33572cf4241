// SPDX-License-Identifier: Apache-2.0
#include "tools/reg/reg_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/ansi_text.h"
#include "platform/durable_file.h"
#include "platform/registry.h"
#include "platform/registry/reg_name.h"
#include "platform/registry/scoped_key.h"

namespace tillkit::reg {
namespace {

using registry::RegFileFormat;
using registry::RegFileKey;
using registry::RegValue;

// Carries out the query, add, delete, import and export operations of the registry tool, each
// returning 0 on success and 1 on failure or refusal. Key and value names arrive in the ANSI code
// page, go to the registry calls unchanged and are converted to UTF-8 on output. Registry statuses
// travel up as LONG codes and become text at the point of printing. Queries and exports share the
// readers that fetch a key's values and subkeys, then walk the tree recursively. Changes to many
// values or keys at once run inside a RegTransaction and count as done after Commit succeeds.
constexpr const char* kDone = "The operation completed successfully.";
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kCancelled = "The operation was canceled by the user.";

using Key = registry::ScopedKey;

// Registry text has to pass through here before it is printed, since the console gets UTF-8 while
// names and data are held in GBK.
std::string Shown(const std::string& gbk) { return AnsiToUtf8(gbk); }

// The message of a status the registry operations returned.
std::string ErrorOf(LONG status) {
  // Each message returned here must begin with "ERROR: ", because two callers cut that prefix off
  // by its length to put the rest after their own introduction.
  switch (status) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_KEY_DELETED: return kNotFound;
    case ERROR_ACCESS_DENIED: return "ERROR: Access is denied.";
    case ERROR_REGISTRY_CORRUPT: {
      // The hive's own explanation goes on a second line, and is left out together with its line
      // break when it is empty.
      const std::string why = registry::HiveErrorText();
      return "ERROR: The configuration registry database is corrupt." +
             (why.empty() ? "" : "\n" + why);
    }
    case ERROR_INVALID_PARAMETER: return "ERROR: The parameter is incorrect.";
    case ERROR_MORE_DATA: return "ERROR: More data is available.";
    default: return "ERROR: " + std::to_string(status) + " (the registry refused the change).";
  }
}

// Consent needs a whole line reading y or yes in either case. End of input counts as no, so a run
// without a terminal cancels instead of changing data. The flush makes the question visible before
// the read blocks.
bool AskYes(Console& console, const std::string& question) {
  console.out << question << ' ' << std::flush;
  std::string answer;
  if (!std::getline(console.in, answer)) return false;
  for (auto& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer == "y" || answer == "yes";
}

// Returns null for a type outside this list, so a caller with a type read from the registry must
// handle null, as ShowValue does.
const char* TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return nullptr;
  }
}

// Inverts TypeName by trying each type it knows, after upper-casing the input, so reg_dword works
// too. A type added to this loop must be added to TypeName as well, or the comparison would be
// made against a null pointer.
std::optional<DWORD> TypeOfName(std::string name) {
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (DWORD type :
       {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_QWORD}) {
    if (name == TypeName(type)) return type;
  }
  return std::nullopt;
}

// The data of a value as reg query shows it.
std::string ShownData(const RegValue& value) {
  const std::string& data = value.data;
  switch (value.type) {
    case REG_SZ:
    // Text ends at the first NUL. Data stored without one is shown whole, because find then
    // returns npos and substr takes everything.
    case REG_EXPAND_SZ: return Shown(data.substr(0, data.find('\0')));
    case REG_MULTI_SZ: {
      // Trailing NULs are terminators and are dropped; those left separate items and are printed
      // as the two characters \0, the form DataOf accepts. The bytes a, NUL, b, NUL, NUL are shown
      // as a\0b.
      std::string items = data;
      while (items.size() >= 1 && items.back() == '\0') items.pop_back();
      std::string shown;
      for (char c : items) {
        if (c == '\0') {
          shown += "\\0";
        } else {
          shown += c;
        }
      }
      return Shown(shown);
    }
    case REG_DWORD:
    case REG_QWORD:
      // A number whose data has the wrong length, such as a REG_DWORD of 3 bytes, is not
      // interpreted but falls through to the plain hex listing.
      if (data.size() == (value.type == REG_DWORD ? 4u : 8u)) {
        unsigned long long v = 0;
        // Numbers are stored least significant byte first, so the loop runs from the last byte
        // down. The bytes 10 27 00 00 become 0x2710. The test i-- > 0 stops correctly with an
        // unsigned index.
        for (std::size_t i = data.size(); i-- > 0;)
          v = (v << 8) | static_cast<unsigned char>(data[i]);
        // The longest result is 0x with 16 digits and a NUL, 19 characters, which fits.
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", v);
        return text;
      }
      [[fallthrough]];
    default: {
      std::string hex;
      char byte[3];
      for (char c : data) {
        // Without the cast a byte from 80 up could be sign-extended to FFFFFF80 and the like, and
        // the 3-character buffer would keep just the leading FF.
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(c));
        hex += byte;
      }
      return hex;
    }
  }
}

// The values of a key, in order; a value that cannot be read is an error, never a shorter list.
LONG ValuesOf(HKEY key, std::vector<RegValue>& values) {
  // Asks for the longest name and data first, so that one pair of buffers fits every value. After
  // an error the vector may hold the values read so far, so callers must test the status before
  // using it.
  values.clear();
  DWORD longest_name = 0, longest_data = 0;
  LONG status = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &longest_name, &longest_data, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return status;
  // The reported name length excludes the terminating NUL, while RegEnumValueA wants room for it;
  // hence the extra character.
  std::string name(longest_name + 1, '\0'), data(longest_data, '\0');
  for (DWORD i = 0;; ++i) {
    // The call overwrites both sizes with the actual lengths, so they are set back to the full
    // buffer sizes on each round. Otherwise a short value would make the next longer one fail with
    // ERROR_MORE_DATA.
    DWORD name_size = longest_name + 1, data_size = longest_data, type = 0;
    status = RegEnumValueA(key, i, name.data(), &name_size, nullptr, &type,
                           reinterpret_cast<BYTE*>(data.data()), &data_size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return status;
    values.push_back(RegValue{name.substr(0, name_size), type, data.substr(0, data_size)});
  }
  return ERROR_SUCCESS;
}

// The names of a key's subkeys, in order; the buffer fits the longest name the key reports.
LONG SubkeysOf(HKEY key, std::vector<std::string>& names) {
  // Works like ValuesOf, with the same rule that the names count only when the status is
  // ERROR_SUCCESS. Collecting them all first lets the callers recurse without an enumeration in
  // progress.
  names.clear();
  DWORD longest = 0;
  LONG status = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, &longest, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return status;
  std::string name(longest + 1, '\0');
  for (DWORD i = 0;; ++i) {
    // Reset on each round, because the call replaces it with the length of the name it returned.
    DWORD size = longest + 1;
    status = RegEnumKeyExA(key, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return status;
    names.emplace_back(name.data(), size);
  }
  return ERROR_SUCCESS;
}

void ShowValue(Console& console, const RegValue& value) {
  const char* type = TypeName(value.type);
  // The default value has an empty name in the registry, so it needs a label of its own to be
  // visible in the listing.
  console.out << "    " << (value.name.empty() ? "(Default)" : Shown(value.name)) << "    "
              << (type ? type : ("REG_0x" + std::to_string(value.type)).c_str()) << "    "
              << ShownData(value) << "\n";
}

// The key (shown as `full`) that could not be read whole, and why.
struct ReadFailure {
  // Holds the full path of the failing key, which may lie far below the one the user named. With
  // status ERROR_SUCCESS there was no failure and the path is empty; that is what return {}
  // yields.
  std::string key;
  LONG status = ERROR_SUCCESS;
};

// Lists a key (and with recursive, every key below it). Stops at the first key that cannot be read
// whole: a listing with a gap must not pass for the whole tree.
ReadFailure QueryTree(Console& console, HKEY key, const std::string& full, bool recursive) {
  std::vector<RegValue> values;
  std::vector<std::string> subkeys;
  // Values and subkey names are both read before the first line is printed, so a key that fails
  // here leaves no partial entry of its own. Keys listed earlier stay on the output.
  if (LONG status = ValuesOf(key, values); status != ERROR_SUCCESS) return {full, status};
  if (LONG status = SubkeysOf(key, subkeys); status != ERROR_SUCCESS) return {full, status};
  console.out << Shown(full) << "\n";
  for (const auto& value : values) ShowValue(console, value);
  console.out << "\n";
  for (const auto& sub : subkeys) {
    // Without recursion the direct subkeys are listed by path and not opened, so one that denies
    // access does not fail the listing.
    if (!recursive) {
      console.out << Shown(full + "\\" + sub) << "\n";
      continue;
    }
    Key child;
    const LONG status = RegOpenKeyExA(key, sub.c_str(), 0, KEY_READ, child.out());
    if (status != ERROR_SUCCESS) return {full + "\\" + sub, status};
    // The failure from below is passed up unchanged, since it already names the key where the
    // reading stopped.
    if (ReadFailure failure = QueryTree(console, child.get(), full + "\\" + sub, true);
        failure.status != ERROR_SUCCESS) {
      return failure;
    }
  }
  return {};
}

// Gathers the tree into out, parent before children, and writes nothing itself. A key is appended
// after both its values and its subkey names were read; on failure out may hold part of the tree,
// and the caller must discard it.
ReadFailure ExportTree(HKEY key, const std::string& full, std::vector<RegFileKey>& out) {
  RegFileKey exported{full, {}};
  std::vector<std::string> subkeys;
  if (LONG status = ValuesOf(key, exported.values); status != ERROR_SUCCESS) return {full, status};
  if (LONG status = SubkeysOf(key, subkeys); status != ERROR_SUCCESS) return {full, status};
  out.push_back(std::move(exported));
  for (const auto& sub : subkeys) {
    Key child;
    const LONG status = RegOpenKeyExA(key, sub.c_str(), 0, KEY_READ, child.out());
    if (status != ERROR_SUCCESS) return {full + "\\" + sub, status};
    if (ReadFailure failure = ExportTree(child.get(), full + "\\" + sub, out);
        failure.status != ERROR_SUCCESS) {
      return failure;
    }
  }
  return {};
}

// The message of a key that could not be read whole.
std::string ErrorOf(const ReadFailure& failure) {
  // The key's path comes between the prefix and the reason, so the inner message loses its own
  // "ERROR: ". A denied key gives "ERROR: Cannot read the registry key HKEY_LOCAL_MACHINE\A:
  // Access is denied."
  return "ERROR: Cannot read the registry key " + Shown(failure.key) + ": " +
         ErrorOf(failure.status).substr(std::strlen("ERROR: "));
}

// The bytes reg add stores for /d DATA of a type; nullopt when the data does not fit the type.
std::optional<std::string> DataOf(DWORD type, const std::string& data) {
  switch (type) {
    case REG_SZ:
    // The terminating NUL is part of the stored data, so even empty text is stored as one byte.
    case REG_EXPAND_SZ: return data + '\0';
    case REG_MULTI_SZ: {
      // Items are separated by the two characters \0.
      std::string bytes;
      // Each item gets a NUL and the list one more. For a\0b the separator is found at 1, the next
      // item starts at 3, and the result is five bytes: a, NUL, b, NUL, NUL.
      std::size_t start = 0;
      while (true) {
        const std::size_t sep = data.find("\\0", start);
        bytes += data.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        bytes += '\0';
        if (sep == std::string::npos) break;
        start = sep + 2;
      }
      // Empty input has passed through the loop as one empty item. Clearing it leaves a single
      // NUL, an empty list, instead of two.
      if (data.empty()) bytes.clear();
      bytes += '\0';
      return bytes;
    }
    case REG_DWORD:
    case REG_QWORD: {
      if (data.empty()) return std::nullopt;
      // strtoull sets errno on overflow but does not clear it on success, so an old error would
      // otherwise reject a good number.
      errno = 0;
      char* end = nullptr;
      // A bare 0x is too short to count as hex and then fails at the x as a decimal number. The
      // base is given explicitly, so 010 means ten, not eight.
      const bool hex = data.size() > 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X');
      const unsigned long long v = std::strtoull(data.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
      // Rejects overflow, trailing characters such as in 12z, and a leading sign, because strtoull
      // would accept -1 and wrap it to the largest value.
      if (errno || *end || data[hex ? 2 : 0] == '-' || data[hex ? 2 : 0] == '+')
        return std::nullopt;
      // 4294967295 still fits a REG_DWORD; 4294967296 is refused instead of being cut to 0.
      if (type == REG_DWORD && v > 0xFFFFFFFFull) return std::nullopt;
      std::string bytes;
      // Writes the least significant byte first, the order ShownData reads: 258 as a REG_DWORD
      // becomes 02 01 00 00.
      for (int i = 0; i < (type == REG_DWORD ? 4 : 8); ++i)
        bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
      return bytes;
    }
    default: {  // REG_BINARY, REG_NONE: hex digits, two a byte
      // Empty data is accepted and gives a value of no bytes; an odd number of digits would leave
      // half a byte.
      if (data.size() % 2) return std::nullopt;
      std::string bytes;
      for (std::size_t i = 0; i < data.size(); i += 2) {
        const std::string pair = data.substr(i, 2);
        // Both characters are tested before the conversion, because std::stoi throws on text such
        // as zz and would accept a sign or a space in front of a single digit.
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
          return std::nullopt;
        }
        bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
      }
      return bytes;
    }
  }
}

// A name other than the two tested here is taken as HKEY_LOCAL_MACHINE, without an error.
HKEY RootOf(const std::string& root_name) {
  if (root_name == "HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
  if (root_name == "HKEY_CLASSES_ROOT") return HKEY_CLASSES_ROOT;
  return HKEY_LOCAL_MACHINE;
}

// Applies one operation of a registry script; missing keys and values to delete are no error.
LONG Apply(const registry::RegFileOp& op) {
  // The calls below take no transaction argument, so the caller must have opened one on the roots
  // beforehand if several operations are to succeed or fail together.
  const HKEY root = RootOf(op.root);
  std::string path;
  // The elements Software and Kit become Software\Kit; an empty list gives an empty path, the root
  // itself.
  for (const auto& element : op.path) path += (path.empty() ? "" : "\\") + element;
  Key key;
  switch (op.kind) {
    case registry::HiveOp::CreateKey:
      return RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(),
                             nullptr);
    case registry::HiveOp::SetValue: {
      // Opens the key or creates it when missing, so a script may set a value without creating its
      // key first.
      const LONG status = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                          nullptr, key.out(), nullptr);
      if (status != ERROR_SUCCESS) return status;
      return RegSetValueExA(key.get(), op.value.name.c_str(), 0, op.value.type,
                            reinterpret_cast<const BYTE*>(op.value.data.data()),
                            static_cast<DWORD>(op.value.data.size()));
    }
    case registry::HiveOp::DeleteValue: {
      // A missing key and a missing value give the same status, and both count as success, since
      // the value is absent either way.
      LONG status = RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, key.out());
      if (status == ERROR_SUCCESS) status = RegDeleteValueA(key.get(), op.value.name.c_str());
      return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    case registry::HiveOp::DeleteKey: {
      // Removes the key with everything below it, where RegDeleteKey would refuse a key that has
      // subkeys.
      const LONG status = static_cast<LONG>(SHDeleteKeyA(root, path.c_str()));
      return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
  }
  return ERROR_INVALID_PARAMETER;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  // Binary mode keeps the bytes exactly as stored, which a script in UTF-16 needs. An empty file
  // is read successfully as an empty string.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return !in.bad();
}

}  // namespace

std::optional<KeyName> ParseKeyName(const std::string& text) {
  const std::size_t slash = text.find('\\');
  const std::string root = text.substr(0, slash);
  std::string path = slash == std::string::npos ? "" : text.substr(slash + 1);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  struct Root {
    const char* short_name;
    const char* name;
    HKEY key;
  };
  static const Root kRoots[] = {{"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                                {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                                {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}};
  for (const auto& r : kRoots) {
    if (registry::NamesEqual(root, r.short_name) || registry::NamesEqual(root, r.name)) {
      // The long root name is stored even when the short one was typed, so output and exported
      // files show the full form.
      return KeyName{r.key, r.name, path};
    }
  }
  return std::nullopt;
}

int Query(Console& console, const KeyName& name, const ValueChoice& value, bool recursive) {
  Key key;
  const LONG status = RegOpenKeyExA(name.root, name.path.c_str(), 0, KEY_READ, key.out());
  if (status != ERROR_SUCCESS) {
    console.err << ErrorOf(status) << "\n";
    return 1;
  }
  if (!value.given) {
    console.out << "\n";
    if (const ReadFailure failure = QueryTree(console, key.get(), name.full(), recursive);
        failure.status != ERROR_SUCCESS) {
      // Pushes out the keys listed so far, so that they appear before the error when both streams
      // go to the same place.
      console.out << std::flush;
      console.err << ErrorOf(failure) << "\n";
      return 1;
    }
    return 0;
  }
  std::vector<RegValue> values;
  // All values are read to find one, so the lookup also fails when a different value of the key
  // cannot be read.
  if (const LONG read = ValuesOf(key.get(), values); read != ERROR_SUCCESS) {
    console.err << ErrorOf(ReadFailure{name.full(), read}) << "\n";
    return 1;
  }
  const auto found = std::find_if(values.begin(), values.end(), [&](const RegValue& v) {
    return registry::NamesEqual(v.name, value.name);
  });
  if (found == values.end()) {
    // A missing default value is reported as not set and counts as success, while a missing named
    // value is an error.
    if (value.name.empty()) {  // /ve on a key without a default value
      console.out << "\n"
                  << Shown(name.full()) << "\n    (Default)    REG_SZ    (value not set)\n\n";
      return 0;
    }
    console.err << kNotFound << "\n";
    return 1;
  }
  console.out << "\n" << Shown(name.full()) << "\n";
  ShowValue(console, *found);
  console.out << "\n";
  return 0;
}

int Add(Console& console, const KeyName& name, const ValueChoice& value,
        const std::string& type_name, const std::optional<std::string>& data, bool force) {
  // Type and data are checked before the key is created, so invalid arguments leave the registry
  // unchanged.
  const auto type = TypeOfName(type_name.empty() ? "REG_SZ" : type_name);
  if (!type) {
    console.err << "ERROR: Invalid syntax.\nType \"REG ADD /?\" for usage.\n";
    return 1;
  }
  // Missing data is treated as empty: text types store an empty string, while REG_DWORD and
  // REG_QWORD are refused, even if just the key was to be created.
  const auto bytes = DataOf(*type, data.value_or(""));
  if (!bytes) {
    console.err << "ERROR: Invalid syntax. Specify valid numeric value for '/d'.\n";
    return 1;
  }
  Key key;
  LONG status = RegCreateKeyExA(name.root, name.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, key.out(), nullptr);
  // With neither a value nor data given, creating the key is the whole operation. Data without a
  // value name goes to the default value, because value.name is then empty.
  if (status == ERROR_SUCCESS && (value.given || data)) {
    DWORD existing_type = 0;
    const bool exists = RegQueryValueExA(key.get(), value.name.c_str(), nullptr, &existing_type,
                                         nullptr, nullptr) == ERROR_SUCCESS;
    // Cancelling leaves no new key behind: the question is asked when the value exists, and then
    // its key existed before the call above.
    if (exists && !force &&
        !AskYes(console, "Value " +
                             (value.name.empty() ? std::string("(Default)") : Shown(value.name)) +
                             " exists, overwrite(Yes/No)?")) {
      console.out << kCancelled << "\n";
      return 1;
    }
    status = RegSetValueExA(key.get(), value.name.c_str(), 0, *type,
                            reinterpret_cast<const BYTE*>(bytes->data()),
                            static_cast<DWORD>(bytes->size()));
  }
  if (status != ERROR_SUCCESS) {
    console.err << ErrorOf(status) << "\n";
    return 1;
  }
  console.out << kDone << "\n";
  return 0;
}

int Delete(Console& console, const KeyName& name, const ValueChoice& value, bool all_values,
           bool force) {
  Key key;
  LONG status = RegOpenKeyExA(name.root, name.path.c_str(), 0, KEY_ALL_ACCESS, key.out());
  if (status != ERROR_SUCCESS) {
    console.err << ErrorOf(status) << "\n";
    return 1;
  }
  std::string question;
  if (value.given) {
    // Checked before the question, so the user is not asked to confirm deleting a value that does
    // not exist.
    if (RegQueryValueExA(key.get(), value.name.c_str(), nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      console.err << kNotFound << "\n";
      return 1;
    }
    question = "Delete the registry value " +
               (value.name.empty() ? std::string("(Default)") : Shown(value.name)) + " (Yes/No)?";
  } else if (all_values) {
    question = "Delete all values under the registry key " + Shown(name.full()) + " (Yes/No)?";
  } else {
    // Applies to deleting the key itself, even with force; values directly under a root can still
    // be deleted by the two branches above.
    if (name.path.empty()) {
      console.err << "ERROR: Access is denied.\n";  // a root key cannot be deleted
      return 1;
    }
    question = "Permanently delete the registry key " + Shown(name.full()) + " (Yes/No)?";
  }
  // With force the question is skipped and no input is read.
  if (!force && !AskYes(console, question)) {
    console.out << kCancelled << "\n";
    return 1;
  }
  if (value.given) {
    status = RegDeleteValueA(key.get(), value.name.c_str());
  } else if (all_values) {
    // Either all values go or none: the first failure stops the deletions, keeps its status and
    // skips Commit. The names are collected first, because deleting during an enumeration by index
    // would shift the values that follow.
    RegTransaction transaction(name.root);
    status = transaction.status();
    std::vector<RegValue> values;
    if (status == ERROR_SUCCESS) status = ValuesOf(key.get(), values);
    for (const auto& v : values) {
      if (status == ERROR_SUCCESS) status = RegDeleteValueA(key.get(), v.name.c_str());
    }
    if (status == ERROR_SUCCESS) status = transaction.Commit();
  } else {
    // Deletes by path from the root, taking all subkeys along; the handle opened above served to
    // prove that the key exists and may be changed.
    status = static_cast<LONG>(SHDeleteKeyA(name.root, name.path.c_str()));
  }
  if (status != ERROR_SUCCESS) {
    console.err << ErrorOf(status) << "\n";
    return 1;
  }
  console.out << kDone << "\n";
  return 0;
}

int Import(Console& console, const std::string& file) {
  std::string bytes;
  if (!ReadWholeFile(file, bytes)) {
    console.err << "ERROR: Error opening the file. There may be a disk or file system error.\n";
    return 1;
  }
  // The whole file is parsed before the registry is touched, so a syntax error on the last line
  // still imports nothing.
  const registry::RegFileContent content = registry::ParseRegFile(bytes);
  if (content.not_a_script) {
    console.err << "ERROR: The specified file is not a registry script.\n"
                   "You can only import binary registry files from within the registry editor.\n";
    return 1;
  }
  if (!content.ok) {
    // The file name is printed without Shown because the command line hands it over unconverted,
    // still in UTF-8.
    console.err << "ERROR: " << file << ", line " << content.line << ": " << content.error
                << "\nNothing was imported.\n";
    return 1;
  }
  // One transaction over every hive the file touches (HKEY_CLASSES_ROOT lies in HKEY_LOCAL_MACHINE's):
  // their locks are taken in one order whatever the order of the file, and the import is applied to
  // all of them or to none.
  std::vector<HKEY> roots;
  for (const auto& op : content.ops) {
    // A file with keys under HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE yields one root here, not
    // two.
    const HKEY root = op.root == "HKEY_CURRENT_USER" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  // A valid script without operations succeeds without opening a transaction.
  if (roots.empty()) {
    console.out << kDone << "\n";
    return 0;
  }
  RegTransaction transaction(roots);
  if (transaction.status() != ERROR_SUCCESS) {
    console.err << ErrorOf(transaction.status()) << "\nNothing was imported.\n";
    return 1;
  }
  // Operations run in file order, so a script can delete a key and then build it anew. The first
  // failure returns before Commit.
  for (const auto& op : content.ops) {
    const LONG status = Apply(op);
    if (status != ERROR_SUCCESS) {
      console.err << "ERROR: " << file << ", line " << op.line << ": "
                  << ErrorOf(status).substr(std::strlen("ERROR: ")) << "\nNothing was imported.\n";
      return 1;
    }
  }
  if (const LONG status = transaction.Commit(); status != ERROR_SUCCESS) {
    console.err << ErrorOf(status) << "\n";
    return 1;
  }
  console.out << kDone << "\n";
  return 0;
}

int Export(Console& console, const KeyName& name, const std::string& file, RegFileFormat format,
           bool overwrite) {
  // Declared outside the block so that the keys outlive the transaction. The block ends before the
  // overwrite question, so the transaction is not held open while the user thinks.
  std::vector<RegFileKey> keys;
  {
    // Read in one transaction, so that the file shows the keys as they were at one moment.
    RegTransaction snapshot(name.root);
    Key key;
    const LONG status = RegOpenKeyExA(name.root, name.path.c_str(), 0, KEY_READ, key.out());
    if (status != ERROR_SUCCESS) {
      console.err << ErrorOf(status) << "\n";
      return 1;
    }
    if (const ReadFailure failure = ExportTree(key.get(), name.full(), keys);
        failure.status != ERROR_SUCCESS) {
      console.err << ErrorOf(failure) << "\n";
      return 1;
    }
  }
  // Asked after the tree was read completely, so a failed read leaves an existing file untouched
  // and asks nothing. With overwrite set, neither the file check nor the question takes place.
  if (!overwrite && ::access(file.c_str(), F_OK) == 0 &&
      !AskYes(console, "File " + file + " already exists. Overwrite (Yes/No)?")) {
    console.out << kCancelled << "\n";
    return 1;
  }
  // Whole or not at all: a temporary file beside it, flushed, renamed over it.
  std::string error;
  if (!WriteFileDurably(file, registry::WriteRegFile(keys, format), error, 0644)) {
    console.err
        << "ERROR: Unable to write to the file. There may be a disk or file system error.\n";
    return 1;
  }
  console.out << kDone << "\n";
  return 0;
}

}  // namespace tillkit::reg

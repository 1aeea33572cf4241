// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/embedded_spooler.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/ansi_text.h"
#include "platform/environment.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/registry/scoped_key.h"
#include "platform/spooler/print_jobs.h"
#include "platform/spooler/spool_lock.h"
#include "platform/threads.h"
#include "platform/win_path.h"

namespace tillkit::spooler {
namespace {

// Keeps printers, drivers and the default printer in the registry, and driver files in a store
// below the spool directory. Printers and drivers sit under HKEY_LOCAL_MACHINE, the default
// printer under HKEY_CURRENT_USER. A printer key counts once it has "Name" and a driver key once
// it has "Driver"; creation writes that value last, and lookups pass over keys without it. Methods
// that change these records hold a SpoolLock, while the lookups they call take none. A driver must
// be added before a printer can name it.
const std::string kPrintKey = "SYSTEM\\CurrentControlSet\\Control\\Print";
// Built from kPrintKey, so it has to stay below it: constants of one source file are initialised
// in the order they are written.
const std::string kPrintersKey = kPrintKey + "\\Printers";
const std::string kWindowsKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";

std::string EnvironmentKey(const Environment& env) {
  return kPrintKey + "\\Environments\\" + env.name;
}
std::string DriversKey(const Environment& env) {
  return EnvironmentKey(env) + "\\Drivers\\Version-3";
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// One open registry key, closed with the object.
class Key {
 public:
  // Read access is enough for the lookups; a key that is to be written goes through Create.
  LONG Open(HKEY root, const std::string& path) {
    return RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key_.out());
  }
  // Opens the key if it exists and makes it, with missing parents, if it does not, so callers also
  // use it to get write access to an existing key.
  LONG Create(HKEY root, const std::string& path) {
    return RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, key_.out(), nullptr);
  }
  LONG SetString(const char* name, const std::string& value) {
    // The size counts the closing NUL, which REG_SZ data should include.
    return RegSetValueExA(key_.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
  }
  LONG SetDword(const char* name, DWORD value) {
    return RegSetValueExA(key_.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
  }
  // Writes the strings with a NUL after each and one more at the end: "a" and "b" become the five
  // bytes a, NUL, b, NUL, NUL. An empty list is a single NUL.
  LONG SetMulti(const char* name, const std::vector<std::string>& values) {
    std::string data;
    for (const std::string& v : values) data.append(v).push_back('\0');
    data.push_back('\0');
    return RegSetValueExA(key_.get(), name, 0, REG_MULTI_SZ,
                          reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
  }
  LONG DeleteValue(const char* name) { return RegDeleteValueA(key_.get(), name); }

  // Asks for the size first and then reads into a buffer of that size. A missing value, or one
  // that has grown between the two calls, gives nullopt.
  std::optional<std::string> Raw(const char* name) const {
    DWORD size = 0;
    if (RegQueryValueExA(key_.get(), name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
      return std::nullopt;
    std::string data(size, '\0');
    if (RegQueryValueExA(key_.get(), name, nullptr, nullptr, reinterpret_cast<LPBYTE>(data.data()),
                         &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The second call reports how many bytes it really wrote, which can be fewer than the buffer
    // holds.
    data.resize(size);
    return data;
  }
  bool Has(const char* name) const { return Raw(name).has_value(); }
  // Cuts at the first NUL, since the stored data normally includes the terminator. A missing value
  // reads as an empty string; callers that must tell the two apart use Has.
  std::string String(const char* name) const {
    std::string data = Raw(name).value_or("");
    const std::size_t end = data.find('\0');
    return end == std::string::npos ? data : data.substr(0, end);
  }
  // A missing value or one shorter than four bytes reads as 0. The bytes are copied because the
  // string's buffer need not be aligned for a DWORD.
  DWORD Dword(const char* name) const {
    const std::string data = Raw(name).value_or("");
    DWORD value = 0;
    if (data.size() >= sizeof value) std::memcpy(&value, data.data(), sizeof value);
    return value;
  }
  // Reverses SetMulti: the empty string made by the final NUL ends the list. Data without that
  // last NUL is still read to its end.
  std::vector<std::string> Multi(const char* name) const {
    const std::string data = Raw(name).value_or("");
    std::vector<std::string> values;
    std::size_t pos = 0;
    while (pos < data.size()) {
      std::size_t end = data.find('\0', pos);
      if (end == std::string::npos) end = data.size();
      if (end == pos) break;
      values.push_back(data.substr(pos, end - pos));
      pos = end + 1;
    }
    return values;
  }
  // Collects the names before the caller works on them, so changes to the keys cannot shift the
  // index during the enumeration.
  std::vector<std::string> Subkeys() const {
    std::vector<std::string> names;
    // Registry key names have at most 255 characters, which leaves room for the NUL.
    char name[256];
    for (DWORD i = 0;; ++i) {
      // The call overwrites size with the length of the name found, so the full buffer size is set
      // again for each round.
      DWORD size = sizeof name;
      if (RegEnumKeyExA(key_.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      names.emplace_back(name, size);
    }
    return names;
  }

 private:
  registry::ScopedKey key_;
};

// The name of the subkey of parent that equals name without regard to case, as the registry keeps it.
std::optional<std::string> StoredName(const std::string& parent, const std::string& name) {
  // Scans the subkeys and gives back the stored spelling, which callers use to build paths. A
  // parent key that cannot be opened counts as having no such subkey.
  Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, parent) != ERROR_SUCCESS) return std::nullopt;
  for (const std::string& stored : key.Subkeys()) {
    if (EqualsIgnoringCase(stored, name)) return stored;
  }
  return std::nullopt;
}

// The file name of a path, without its folders: what follows the last backslash or slash (the second
// byte of a GBK character may be 0x5C and is no separator). "." and ".." name no file and give "".
std::string BaseName(const std::string& name) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Steps over both bytes of a two-byte character, so its second byte is never tested as a
    // separator.
    if (GbkCharacterLength(name, i) == 2) {
      ++i;
    } else if (name[i] == '\\' || name[i] == '/') {
      start = i + 1;
    }
  }
  // A name that ends in a separator leaves start at its length and gives an empty string.
  std::string base = name.substr(start);
  return base == "." || base == ".." ? std::string() : base;
}

// stat follows symbolic links, so a link to a regular file passes, while a folder or a missing
// path does not.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where a file named by a driver record lies: a bare name in the driver directory (without regard to
// case), a name with a path at that path.
std::optional<std::string> DriverFileSource(const std::string& directory, const std::string& name) {
  const bool has_path = name.find_first_of("\\/") != std::string::npos;
  const std::string path = TranslateWindowsPath(has_path ? name : directory + "/" + name);
  // Tested on the translated path, the same one the caller later copies from.
  if (!IsRegularFile(path)) return std::nullopt;
  return path;
}

// Values missing from the key come back as empty strings or 0, so a sparse key still gives a
// record. The job count is not stored here and keeps its default.
PrinterRecord ReadPrinter(const Key& key) {
  PrinterRecord p;
  p.name = key.String("Name");
  p.share_name = key.String("Share Name");
  p.port = key.String("Port");
  p.driver = key.String("Printer Driver");
  p.comment = key.String("Description");
  p.location = key.String("Location");
  p.sep_file = key.String("Separator File");
  p.print_processor = key.String("Print Processor");
  p.datatype = key.String("Datatype");
  p.parameters = key.String("Parameters");
  p.attributes = key.Dword("Attributes");
  p.priority = key.Dword("Priority");
  p.default_priority = key.Dword("Default Priority");
  p.start_time = key.Dword("StartTime");
  p.until_time = key.Dword("UntilTime");
  p.status = key.Dword("Status");
  return p;
}

// Leaves out "Name", which marks the printer as complete: AddPrinter writes it after this
// succeeds, and SetPrinter keeps the one there is.
LONG WritePrinterSettings(Key& key, const PrinterRecord& p) {
  LONG status = ERROR_SUCCESS;
  // After the first failure the remaining writes are skipped and that first error is returned.
  // Values already written stay.
  auto string = [&](const char* name, const std::string& value) {
    if (status == ERROR_SUCCESS) status = key.SetString(name, value);
  };
  auto dword = [&](const char* name, DWORD value) {
    if (status == ERROR_SUCCESS) status = key.SetDword(name, value);
  };
  string("Share Name", p.share_name);
  string("Port", p.port);
  string("Printer Driver", p.driver);
  string("Description", p.comment);
  string("Location", p.location);
  string("Separator File", p.sep_file);
  string("Print Processor", p.print_processor);
  string("Datatype", p.datatype);
  string("Parameters", p.parameters);
  dword("Attributes", p.attributes);
  dword("Priority", p.priority);
  dword("Default Priority", p.default_priority);
  dword("StartTime", p.start_time);
  dword("UntilTime", p.until_time);
  dword("Status", p.status);
  return status;
}

// Checks port, driver, print processor and data type of a printer's settings and puts them in their
// canonical form.
DWORD CheckSettings(EmbeddedSpooler& spooler, PrinterRecord& p) {
  // KnownPort gives the port in its own spelling, or an empty string for a port it does not know.
  const std::string port = KnownPort(p.port);
  if (port.empty()) return ERROR_UNKNOWN_PORT;
  p.port = port;
  DriverRecord driver;
  std::string store;
  // Serves as the test that the driver is installed. The record also yields the stored spelling of
  // its name; the store path is not used here.
  if (spooler.GetDriver(NativeEnvironment(), p.driver, driver, store) != ERROR_SUCCESS) {
    return ERROR_UNKNOWN_PRINTER_DRIVER;
  }
  p.driver = driver.name;
  if (!EqualsIgnoringCase(p.print_processor, "WinPrint")) return ERROR_UNKNOWN_PRINTPROCESSOR;
  // Filled in before the check below, so an empty data type is accepted and saved as RAW.
  if (p.datatype.empty()) p.datatype = "RAW";
  if (!IsWinPrintDatatype(p.datatype)) return ERROR_INVALID_DATATYPE;
  return ERROR_SUCCESS;
}

// The stored printer name that equals name without regard to case, when that printer is complete.
std::optional<std::string> ExistingPrinter(const std::string& name) {
  const auto stored = StoredName(kPrintersKey, name);
  if (!stored) return std::nullopt;
  Key key;
  // A key without "Name" is what an interrupted creation leaves behind, and it counts as no
  // printer.
  if (key.Open(HKEY_LOCAL_MACHINE, kPrintersKey + "\\" + *stored) != ERROR_SUCCESS ||
      !key.Has("Name")) {
    return std::nullopt;
  }
  return stored;
}

LONG WriteDefault(const PrinterRecord& printer) {
  Key key;
  LONG status = key.Create(HKEY_CURRENT_USER, kWindowsKey);
  if (status != ERROR_SUCCESS) return status;
  // The value has the form "name,winspool,port". It repeats the port, so it has to be written
  // again when the default printer moves to another port.
  return key.SetString("Device", printer.name + ",winspool," + printer.port);
}

}  // namespace

std::string SpoolDir() {
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists and accepts a missing
  // rest, so this works before the spool directory has been made.
  const auto path =
      std::filesystem::weakly_canonical(std::filesystem::absolute(PrefixDir() + "/spool"), ec);
  // If resolving fails, the plain path is used, which may be relative.
  return ec ? PrefixDir() + "/spool" : path.string();
}

DWORD EmbeddedSpooler::DriverDirectory(const Environment& env, std::string& path) {
  path = SpoolDir() + "/drivers/" + env.directory;
  std::error_code ec;
  // Folders that already exist are no error, so this can run on each call.
  std::filesystem::create_directories(path, ec);
  if (ec) return ErrorFromErrno(ec.value());
  return ERROR_SUCCESS;
}

DWORD EmbeddedSpooler::AddDriver(const DriverRecord& record) {
  const Environment* env = FindEnvironment(record.environment);
  if (!env) return ERROR_INVALID_ENVIRONMENT;
  std::string directory;
  if (DWORD status = DriverDirectory(*env, directory); status != ERROR_SUCCESS) return status;
  // Driver, data and configuration file are required: an empty name among them resolves to the
  // directory itself, which is no regular file, and the call fails.
  std::vector<std::string> names = {record.driver_path, record.data_file, record.config_file};
  // The help file is optional. An empty name in the list would be refused as a missing file.
  if (!record.help_file.empty()) names.push_back(record.help_file);
  names.insert(names.end(), record.dependent_files.begin(), record.dependent_files.end());
  // All sources are found before the lock is taken and before anything is copied, so a missing
  // file leaves both store and registry as they were.
  std::vector<std::string> sources;
  for (const std::string& name : names) {
    auto source = DriverFileSource(directory, name);
    if (!source) return ERROR_FILE_NOT_FOUND;
    sources.push_back(*source);
  }
  SpoolLock lock;
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  // The files go into the driver store; a file already there under another letter case is replaced.
  const std::string store = directory + "/3";
  std::error_code ec;
  std::filesystem::create_directories(store, ec);
  if (ec) return ErrorFromErrno(ec.value());
  for (const std::string& source : sources) {
    // The target name comes from the translated source path, so folders in the record do not carry
    // over into the store.
    const std::string target = TranslateWindowsPath(store + "/" + BaseName(source));
    // FALSE allows overwriting. A failure here returns before the registry is touched, though
    // files copied earlier in the loop stay.
    if (!CopyFileA(source.c_str(), target.c_str(), FALSE)) return GetLastError();
  }
  Key environment;
  LONG status = environment.Create(HKEY_LOCAL_MACHINE, EnvironmentKey(*env));
  if (status == ERROR_SUCCESS) status = environment.SetString("Directory", env->directory);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  // A driver already registered under another letter case keeps its key and spelling instead of
  // getting a second key.
  const std::string stored = StoredName(DriversKey(*env), record.name).value_or(record.name);
  Key driver;
  status = driver.Create(HKEY_LOCAL_MACHINE, DriversKey(*env) + "\\" + stored);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  // "Driver" goes last: without it the key is no driver.
  if (driver.Has("Driver")) status = driver.DeleteValue("Driver");
  std::vector<std::string> dependent;
  // Just the file names are recorded, because the files now lie in the store whatever folder they
  // came from.
  for (const std::string& name : record.dependent_files) dependent.push_back(BaseName(name));
  // Carries status along: once a write, or the removal above, has failed, the later ones are
  // skipped, "Driver" among them, and the driver stays unregistered.
  auto string = [&](const char* name, const std::string& value) {
    if (status == ERROR_SUCCESS) status = driver.SetString(name, value);
  };
  string("Configuration File", BaseName(record.config_file));
  string("Data File", BaseName(record.data_file));
  string("Help File", BaseName(record.help_file));
  if (status == ERROR_SUCCESS) status = driver.SetMulti("Dependent Files", dependent);
  string("Monitor", record.monitor);
  string("Datatype", record.default_datatype);
  if (status == ERROR_SUCCESS) status = driver.SetDword("Version", record.version);
  string("Driver", BaseName(record.driver_path));
  return static_cast<DWORD>(status);
}

DWORD EmbeddedSpooler::GetDriver(const Environment& env, const std::string& name,
                                 DriverRecord& record, std::string& store) {
  const auto stored = StoredName(DriversKey(env), name);
  // The failures return before record and store are touched, so both keep their old contents
  // unless the driver is found.
  if (!stored) return ERROR_UNKNOWN_PRINTER_DRIVER;
  Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, DriversKey(env) + "\\" + *stored) != ERROR_SUCCESS ||
      !key.Has("Driver")) {
    return ERROR_UNKNOWN_PRINTER_DRIVER;
  }
  // Cleared first because the dependent files are appended below; a reused record would otherwise
  // keep those of another driver.
  record = DriverRecord{};
  record.version = key.Dword("Version");
  record.name = *stored;
  record.environment = env.name;
  // The files lie in the driver store: names read back from the record lose any folders that an
  // edited record may give them, so that no path leads out of the store.
  record.driver_path = BaseName(key.String("Driver"));
  record.data_file = BaseName(key.String("Data File"));
  record.config_file = BaseName(key.String("Configuration File"));
  record.help_file = BaseName(key.String("Help File"));
  for (const std::string& file : key.Multi("Dependent Files")) {
    // Entries that name no file, such as "..", are dropped from the list.
    if (std::string base = BaseName(file); !base.empty())
      record.dependent_files.push_back(std::move(base));
  }
  record.monitor = key.String("Monitor");
  record.default_datatype = key.String("Datatype");
  // Composed but not created here; AddDriver makes this folder when it copies the files.
  store = SpoolDir() + "/drivers/" + env.directory + "/3";
  return ERROR_SUCCESS;
}

DWORD EmbeddedSpooler::EnumPrinters(std::vector<PrinterRecord>& printers) {
  printers.clear();
  Key all;
  const LONG status = all.Open(HKEY_LOCAL_MACHINE, kPrintersKey);
  // Without the key no printer has been added yet, which is an empty list and no error.
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  for (const std::string& name : all.Subkeys()) {
    Key key;
    // One unreadable or unfinished printer is passed over and does not spoil the list of the
    // others.
    if (key.Open(HKEY_LOCAL_MACHINE, kPrintersKey + "\\" + name) != ERROR_SUCCESS ||
        !key.Has("Name"))
      continue;
    printers.push_back(ReadPrinter(key));
  }
  return ERROR_SUCCESS;
}

DWORD EmbeddedSpooler::GetPrinter(const std::string& name, PrinterRecord& printer) {
  // Resolves the name to the stored spelling first, so the lookup ignores letter case.
  const auto stored = ExistingPrinter(name);
  if (!stored) return ERROR_INVALID_PRINTER_NAME;
  Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, kPrintersKey + "\\" + *stored) != ERROR_SUCCESS)
    return ERROR_INVALID_PRINTER_NAME;
  printer = ReadPrinter(key);
  return ERROR_SUCCESS;
}

DWORD EmbeddedSpooler::AddPrinter(const PrinterRecord& printer) {
  // Taken before the existence test and held to the end of the method, so that two callers cannot
  // both find the name free and create it.
  SpoolLock lock;
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  if (ExistingPrinter(printer.name)) return ERROR_PRINTER_ALREADY_EXISTS;
  // A copy, because CheckSettings rewrites port, driver and data type in place while the caller's
  // record is const.
  PrinterRecord p = printer;
  if (DWORD status = CheckSettings(*this, p); status != ERROR_SUCCESS) return status;
  // A printer whose driver's description cannot be read would print nothing: refused, as CUPS does.
  DriverRecord driver;
  std::string store;
  // CheckSettings keeps just the driver's name, so the record is read again for the data file and
  // the store path.
  if (DWORD status = GetDriver(NativeEnvironment(), p.driver, driver, store);
      status != ERROR_SUCCESS)
    return status;
  if (DWORD status = CheckDescription(store + "/" + driver.data_file); status != ERROR_SUCCESS)
    return status;
  // A key left without "Name" by a creation cut short is replaced.
  if (const auto stale = StoredName(kPrintersKey, p.name))
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, (kPrintersKey + "\\" + *stale).c_str());
  Key key;
  LONG status = key.Create(HKEY_LOCAL_MACHINE, kPrintersKey + "\\" + p.name);
  if (status == ERROR_SUCCESS) status = WritePrinterSettings(key, p);
  // Written after the settings: until this succeeds the key is not listed, and a later AddPrinter
  // may replace it.
  if (status == ERROR_SUCCESS) status = key.SetString("Name", p.name);
  return static_cast<DWORD>(status);
}

DWORD EmbeddedSpooler::SetPrinter(const std::string& name, const PrinterRecord& printer) {
  SpoolLock lock;
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  const auto stored = ExistingPrinter(name);
  if (!stored) return ERROR_INVALID_PRINTER_NAME;
  PrinterRecord p = printer;
  if (DWORD status = CheckSettings(*this, p); status != ERROR_SUCCESS) return status;
  Key key;
  // The key exists, so this opens it for writing; the path uses the stored spelling and not the
  // caller's.
  LONG status = key.Create(HKEY_LOCAL_MACHINE, kPrintersKey + "\\" + *stored);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  // The name in the given record is ignored, so this method changes settings but cannot rename a
  // printer.
  p.name = key.String("Name");
  status = WritePrinterSettings(key, p);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  std::string current;
  // The default entry holds the port as well, so it is rewritten when the changed printer is the
  // default one. A failure there is returned although the settings are already saved.
  if (GetDefaultPrinter(current) == ERROR_SUCCESS && EqualsIgnoringCase(current, p.name)) {
    status = WriteDefault(p);
  }
  return static_cast<DWORD>(status);
}

DWORD EmbeddedSpooler::DeletePrinter(const std::string& name) {
  SpoolLock lock;
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  // Keys without "Name" are not found here, so an unfinished printer is reported as an invalid
  // name.
  const auto stored = ExistingPrinter(name);
  if (!stored) return ERROR_INVALID_PRINTER_NAME;
  const DWORD status = SHDeleteKeyA(HKEY_LOCAL_MACHINE, (kPrintersKey + "\\" + *stored).c_str());
  if (status != ERROR_SUCCESS) return status;
  std::string current;
  // Clears the default when it names the deleted printer, so that the entry does not point to a
  // printer that is gone.
  if (GetDefaultPrinter(current) == ERROR_SUCCESS && EqualsIgnoringCase(current, *stored)) {
    Key key;
    // The outcome is not reported: the printer itself has been deleted, and the method answers
    // success.
    if (key.Create(HKEY_CURRENT_USER, kWindowsKey) == ERROR_SUCCESS) key.DeleteValue("Device");
  }
  return ERROR_SUCCESS;
}

DWORD EmbeddedSpooler::GetDefaultPrinter(std::string& name) {
  Key key;
  if (key.Open(HKEY_CURRENT_USER, kWindowsKey) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
  const std::string device = key.String("Device");
  // The name is the part before the first comma: "TP80,winspool,LPT1:" gives "TP80". Without a
  // comma the whole value is the name.
  name = device.substr(0, device.find(','));
  // An absent or empty entry means there is no default. The method does not test whether the named
  // printer still exists.
  return name.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

DWORD EmbeddedSpooler::SetDefaultPrinter(const std::string& name) {
  SpoolLock lock;
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  PrinterRecord printer;
  // An empty name asks for some default: a current one that still exists is kept without a write,
  // else the first printer of the list is taken.
  if (name.empty()) {
    std::string current;
    if (GetDefaultPrinter(current) == ERROR_SUCCESS &&
        GetPrinter(current, printer) == ERROR_SUCCESS) {
      return ERROR_SUCCESS;
    }
    std::vector<PrinterRecord> printers;
    if (DWORD status = EnumPrinters(printers); status != ERROR_SUCCESS) return status;
    // With no printers there is nothing to choose, and the default entry stays unchanged.
    if (printers.empty()) return ERROR_INVALID_PRINTER_NAME;
    printer = printers.front();
  } else if (DWORD status = GetPrinter(name, printer); status != ERROR_SUCCESS) {
    return status;
  }
  // Uses the name from the printer's record, so the entry gets the stored spelling and the port
  // set now.
  return static_cast<DWORD>(WriteDefault(printer));
}

DWORD EmbeddedSpooler::NewestJob(const std::string& printer, bool wait_until_done,
                                 JobReport& report) {
  // Has to come before the lookup, so that the job number and status read below are those left
  // after the waiting.
  if (wait_until_done) tillkit::WaitForLayerThreads();  // the jobs being sent
  report = {};
  report.job = NewestJobOf(printer);
  // Job number 0 means the printer has no job. That is a success, with the rest of the report at
  // its defaults.
  if (report.job == 0) return ERROR_SUCCESS;
  report.status = JobStatus(report.job);
  // Index 0 asks for the file of the job's first page.
  report.page_file = JobPageFile(report.job, 0);
  return ERROR_SUCCESS;
}

}  // namespace tillkit::spooler

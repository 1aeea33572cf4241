// SPDX-License-Identifier: Apache-2.0
// The winspool operations: argument checks, handles and the packing of information levels; the
// records themselves are kept by the spooler backend (platform/spooler/spooler_backend.h).
#include "platform/winspool.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ansi_text.h"
#include "platform/error_text.h"
#include "platform/spooler/spooler_backend.h"

namespace {

using tillkit::spooler::CurrentSpooler;
using tillkit::spooler::DriverRecord;
using tillkit::spooler::Environment;
using tillkit::spooler::PrinterRecord;

// The error, with what the backend noted about it.
BOOL Fail(DWORD error) {
  tillkit::SetLastErrorWithDetail(error, tillkit::spooler::TakeFailureNote(error));
  return FALSE;
}

// Turns a backend status into the BOOL convention. Success leaves the last error as it was, so
// callers look at it only after FALSE.
BOOL Result(DWORD error) {
  if (error != ERROR_SUCCESS) return Fail(error);
  return TRUE;
}

// A null text becomes an empty one, so the records built from caller structures do not tell the
// two apart.
std::string Text(LPCSTR text) { return text ? std::string(text) : std::string(); }

// Null, empty, or "\\HOST" naming this machine.
bool IsLocalServer(LPCSTR name) {
  // The name is compared without regard to case, and "\\localhost" is taken as well. A name
  // without the two leading backslashes is refused even if it is the host's own.
  if (!name || !*name) return true;
  if (std::strncmp(name, "\\\\", 2) != 0) return false;
  char host[256] = {};
  // One byte less than the array is offered, so the zeroed last byte still ends a host name that
  // fills the space.
  if (::gethostname(host, sizeof host - 1) != 0) return false;
  return ::strcasecmp(name + 2, host) == 0 || ::strcasecmp(name + 2, "localhost") == 0;
}

// The environment a call names, or nullptr (with the error set) when the spooler has none of that name.
const Environment* EnvironmentOf(LPCSTR name) {
  // Null or empty means the native environment. For an unknown name the error is already set here,
  // so callers return FALSE directly instead of going through Fail.
  if (!name || !*name) return &tillkit::spooler::NativeEnvironment();
  const Environment* env = tillkit::spooler::FindEnvironment(name);
  if (!env) SetLastError(ERROR_INVALID_ENVIRONMENT);
  return env;
}

// Checks the characters of a GBK name: no control character and none of the forbidden ones. The
// second byte of a double-byte character (which may be 0x5C or 0x2C) is part of its character.
bool ValidName(const std::string& name, std::size_t longest, bool comma_allowed) {
  // The limit counts bytes, not characters: a double-byte character uses up two of them.
  if (name.empty() || name.size() > longest) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // Must come before the test for forbidden bytes, or the 0x5C in the character 81 5C would be
    // taken for a backslash. This step and the loop's own move past both bytes.
    if (tillkit::GbkCharacterLength(name, i) == 2) {
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7f || c == '\\' || (c == ',' && !comma_allowed)) return false;
  }
  return true;
}

// Printer names may hold no comma, while driver names may. Both refuse a backslash outside a
// double-byte character.
bool ValidPrinterName(const std::string& name) { return ValidName(name, MAX_PRINTER_NAME, false); }
bool ValidDriverName(const std::string& name) { return ValidName(name, 255, true); }

// The structures of a level packed into a caller's buffer: the structures first, the texts they point
// to from the end of the buffer backwards. A first pass without a buffer measures.
class Packer {
 public:
  // A null buffer selects measuring. The fixed size is that of the whole array of structures, not
  // of one, since the texts must stay clear of all of them.
  Packer(LPBYTE buffer, std::size_t fixed) : buffer_(buffer), fixed_(fixed) {}
  // Needed before the first Put of a filling pass, because texts are placed downwards from this
  // offset. Given the measured size, the last text placed ends up directly behind the structures.
  void SetSize(std::size_t size) { end_ = size; }
  // Places a text and returns where it lies (nullptr while measuring).
  LPSTR Put(const std::string& text) {
    // Counted in both passes, NUL included. While filling, a 4-character text with the end at 100
    // goes to offset 95 and the end becomes 95.
    strings_ += text.size() + 1;
    if (!buffer_) return nullptr;
    end_ -= text.size() + 1;
    auto* place = reinterpret_cast<LPSTR>(buffer_ + end_);
    std::memcpy(place, text.c_str(), text.size() + 1);
    return place;
  }
  // Places bytes as they are (a multi-string).
  LPSTR PutBytes(const std::string& bytes) {
    // No NUL is added to the count, unlike in Put: the caller supplies the complete block with its
    // closing NUL.
    strings_ += bytes.size();
    if (!buffer_) return nullptr;
    end_ -= bytes.size();
    auto* place = reinterpret_cast<LPSTR>(buffer_ + end_);
    // A multi-string brings its own NULs (each string's and the closing one).
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(place, bytes.data(), bytes.size());
    return place;
  }
  template <typename T>
  void Store(std::size_t index, const T& value) {
    // Copied rather than assigned through a cast pointer, so the caller's byte buffer need not be
    // aligned for T. While measuring, nothing is written.
    if (buffer_) std::memcpy(buffer_ + index * sizeof(T), &value, sizeof(T));
  }
  // Meaningful once every text has been put; before that it is only the fixed part and the texts
  // so far.
  std::size_t needed() const { return fixed_ + strings_; }

 private:
  LPBYTE buffer_;
  std::size_t fixed_;
  std::size_t strings_ = 0;
  std::size_t end_ = 0;
};

// Zero doubles as the mark of an unsupported level. EnumPrintersA and GetPrinterA test for it
// before they pack, as PackPrinter does nothing for a level it does not know.
std::size_t FixedSize(DWORD level) {
  switch (level) {
    case 1: return sizeof(PRINTER_INFO_1A);
    case 2: return sizeof(PRINTER_INFO_2A);
    case 4: return sizeof(PRINTER_INFO_4A);
    case 5: return sizeof(PRINTER_INFO_5A);
    default: return 0;
  }
}

// Runs once to measure and once to fill, so both runs must put the same texts: one put only while
// filling would push the others down into the structures. Each structure starts zeroed, which
// leaves fields not set here null or 0.
void PackPrinter(Packer& packer, DWORD level, std::size_t index, const PrinterRecord& p) {
  switch (level) {
    case 1: {
      PRINTER_INFO_1A info{};
      info.Flags = PRINTER_ENUM_ICON8;
      // Empty parts keep their commas: printer Till with driver Drv and no location gives
      // "Till,Drv,".
      info.pDescription = packer.Put(p.name + "," + p.driver + "," + p.location);
      info.pName = packer.Put(p.name);
      info.pComment = packer.Put(p.comment);
      packer.Store(index, info);
      break;
    }
    case 2: {
      PRINTER_INFO_2A info{};
      info.pPrinterName = packer.Put(p.name);
      info.pShareName = packer.Put(p.share_name);
      info.pPortName = packer.Put(p.port);
      info.pDriverName = packer.Put(p.driver);
      info.pComment = packer.Put(p.comment);
      info.pLocation = packer.Put(p.location);
      info.pSepFile = packer.Put(p.sep_file);
      info.pPrintProcessor = packer.Put(p.print_processor);
      info.pDatatype = packer.Put(p.datatype);
      info.pParameters = packer.Put(p.parameters);
      info.Attributes = p.attributes;
      info.Priority = p.priority;
      info.DefaultPriority = p.default_priority;
      info.StartTime = p.start_time;
      info.UntilTime = p.until_time;
      info.Status = p.status;
      info.cJobs = p.jobs;
      packer.Store(index, info);
      break;
    }
    case 4: {
      PRINTER_INFO_4A info{};
      info.pPrinterName = packer.Put(p.name);
      info.Attributes = p.attributes;
      packer.Store(index, info);
      break;
    }
    case 5: {
      PRINTER_INFO_5A info{};
      info.pPrinterName = packer.Put(p.name);
      info.pPortName = packer.Put(p.port);
      info.Attributes = p.attributes;
      // Both timeouts are constants in milliseconds, the same for every printer, and do not come
      // from the record.
      info.DeviceNotSelectedTimeout = 15000;
      info.TransmissionRetryTimeout = 45000;
      packer.Store(index, info);
      break;
    }
  }
}

// Packs printers at a level into the buffer: measures, then fills when the buffer holds them.
BOOL PackPrinters(const std::vector<PrinterRecord>& printers, DWORD level, LPBYTE buffer,
                  DWORD cbBuf, LPDWORD pcbNeeded) {
  // Structures for all printers come first, so the texts of the first printer cannot land where
  // the second structure goes.
  const std::size_t fixed = FixedSize(level) * printers.size();
  Packer measure(nullptr, fixed);
  for (std::size_t i = 0; i < printers.size(); ++i) PackPrinter(measure, level, i, printers[i]);
  *pcbNeeded = static_cast<DWORD>(measure.needed());
  // The needed size is already stored, so a caller can ask with no buffer, allocate and call
  // again. An empty list needs 0 bytes and succeeds even with a null buffer.
  if (cbBuf < measure.needed() || (!buffer && measure.needed() > 0))
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  Packer fill(buffer, fixed);
  // The measured size, not cbBuf: the texts follow the structures closely, and spare bytes at the
  // end of a larger buffer stay untouched.
  fill.SetSize(measure.needed());
  for (std::size_t i = 0; i < printers.size(); ++i) PackPrinter(fill, level, i, printers[i]);
  return TRUE;
}

// Printer handles: the printer's name, or a handle of the local server.
struct PrinterHandle {
  // A handle holds a name, not a record, so each call reads the printer's present state from the
  // backend. It is empty for the server handle.
  std::string name;
  bool server = false;
};
// Guards g_handles. It is not recursive, so code that holds it must not call NewHandle or
// PrinterOf.
std::mutex g_handles_mutex;
std::unordered_map<HANDLE, PrinterHandle> g_handles;

HANDLE NewHandle(PrinterHandle handle) {
  // The address stays unique as long as it is allocated, and ClosePrinter frees it. The byte
  // itself is never read. After closing, the allocator may give the same address to a new handle.
  auto* key = new char;  // a unique address stands for the handle
  std::lock_guard lock(g_handles_mutex);
  g_handles.emplace(key, std::move(handle));
  return key;
}

// The printer a handle stands for; false (with the error set) for an invalid or server handle.
bool PrinterOf(HANDLE handle, std::string& name) {
  // The name is copied out under the lock, so the backend calls that follow run without holding it
  // and do not depend on the entry staying in the table.
  std::lock_guard lock(g_handles_mutex);
  auto it = g_handles.find(handle);
  if (it == g_handles.end() || it->second.server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  name = it->second.name;
  return true;
}

// Copies the texts, so the record does not depend on the caller's memory afterwards. The Status
// field is not taken over; SetPrinterA fills it in from the current record.
PrinterRecord RecordOf(const PRINTER_INFO_2A& info) {
  PrinterRecord p;
  p.name = Text(info.pPrinterName);
  p.share_name = Text(info.pShareName);
  p.port = Text(info.pPortName);
  p.driver = Text(info.pDriverName);
  p.comment = Text(info.pComment);
  p.location = Text(info.pLocation);
  p.sep_file = Text(info.pSepFile);
  p.print_processor = Text(info.pPrintProcessor);
  p.datatype = Text(info.pDatatype);
  p.parameters = Text(info.pParameters);
  p.attributes = info.Attributes;
  p.priority = info.Priority;
  p.default_priority = info.DefaultPriority;
  p.start_time = info.StartTime;
  p.until_time = info.UntilTime;
  return p;
}

}  // namespace

BOOL GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level,
                                LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (!IsLocalServer(pName)) return Fail(ERROR_INVALID_NAME);
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (!pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
  const Environment* env = EnvironmentOf(pEnvironment);
  if (!env) return FALSE;
  std::string path;
  // The directory comes from the backend for the resolved environment, so a null pEnvironment gets
  // the native one's.
  if (DWORD status = CurrentSpooler().DriverDirectory(*env, path); status != ERROR_SUCCESS)
    return Fail(status);
  *pcbNeeded = static_cast<DWORD>(path.size() + 1);
  // The size, NUL included, is stored before this test, so the caller learns it from the failed
  // call too.
  if (!pDriverDirectory || cbBuf < path.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(pDriverDirectory, path.c_str(), path.size() + 1);
  return TRUE;
}

BOOL AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  if (!IsLocalServer(pName)) return Fail(ERROR_INVALID_NAME);
  if (Level != 2 && Level != 3) return Fail(ERROR_INVALID_LEVEL);
  if (!pDriverInfo) return Fail(ERROR_INVALID_PARAMETER);
  // Level 2 is the beginning of level 3.
  DRIVER_INFO_3A info{};
  // Only as many bytes are read as the level promises. With level 2 the later fields stay null
  // from the initialisation, so help file, dependent files, monitor and datatype come out empty.
  std::memcpy(&info, pDriverInfo, Level == 3 ? sizeof(DRIVER_INFO_3A) : sizeof(DRIVER_INFO_2A));
  // Only user-mode (version 3) drivers are taken.
  if (info.cVersion != 3) return Fail(ERROR_INVALID_PARAMETER);
  DriverRecord record;
  record.version = info.cVersion;
  record.name = Text(info.pName);
  if (!ValidDriverName(record.name)) return Fail(ERROR_INVALID_PARAMETER);
  const Environment* env = EnvironmentOf(info.pEnvironment);
  if (!env) return FALSE;
  // The spooler's own name for the environment, which also gives a driver added with a null or
  // empty environment a definite one.
  record.environment = env->name;
  record.driver_path = Text(info.pDriverPath);
  record.data_file = Text(info.pDataFile);
  record.config_file = Text(info.pConfigFile);
  // These three files are required; the help file and the dependent files may be missing.
  if (record.driver_path.empty() || record.data_file.empty() || record.config_file.empty()) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  record.help_file = Text(info.pHelpFile);
  // Steps from string to string until the empty one that closes the list: from "a.dll" the next
  // begins 6 bytes on. A null pointer or an empty list adds nothing. Without the second closing
  // NUL the walk would run past the block.
  for (LPCSTR name = info.pDependentFiles; name && *name; name += std::strlen(name) + 1) {
    record.dependent_files.emplace_back(name);
  }
  record.monitor = Text(info.pMonitorName);
  // No print monitor is accepted, so any name given here is an unknown one.
  if (!record.monitor.empty()) return Fail(ERROR_UNKNOWN_PRINT_MONITOR);
  record.default_datatype = Text(info.pDefaultDataType);
  return Result(CurrentSpooler().AddDriver(record));
}

BOOL GetPrinterDriverA(HANDLE hPrinter, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                       DWORD cbBuf, LPDWORD pcbNeeded) {
  std::string name;
  if (!PrinterOf(hPrinter, name)) return FALSE;
  if (Level != 3) return Fail(ERROR_INVALID_LEVEL);
  if (!pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
  const Environment* env = EnvironmentOf(pEnvironment);
  if (!env) return FALSE;
  PrinterRecord printer;
  // Two lookups: the handle's name gives the printer, and the printer's driver name with the
  // environment gives the driver and the folder that holds its files.
  if (DWORD status = CurrentSpooler().GetPrinter(name, printer); status != ERROR_SUCCESS)
    return Fail(status);
  DriverRecord driver;
  std::string store;
  if (DWORD status = CurrentSpooler().GetDriver(*env, printer.driver, driver, store);
      status != ERROR_SUCCESS) {
    return Fail(status);
  }
  // One lambda serves both passes, so measuring and filling cannot drift apart.
  auto pack = [&](Packer& packer) {
    DRIVER_INFO_3A info{};
    info.cVersion = driver.version;
    info.pName = packer.Put(driver.name);
    info.pEnvironment = packer.Put(driver.environment);
    info.pDriverPath = packer.Put(store + "/" + driver.driver_path);
    info.pDataFile = packer.Put(store + "/" + driver.data_file);
    info.pConfigFile = packer.Put(store + "/" + driver.config_file);
    // A driver without a help file gets an empty text; joining it regardless would name the folder
    // itself.
    info.pHelpFile =
        packer.Put(driver.help_file.empty() ? std::string() : store + "/" + driver.help_file);
    // With the folder "/s" and the files a and b this becomes "/s/a", NUL, "/s/b", NUL and a
    // closing NUL, 11 bytes in all. Without dependent files only the closing NUL remains, so the
    // pointer leads to an empty list.
    std::string dependent;
    for (const std::string& file : driver.dependent_files)
      dependent.append(store + "/" + file).push_back('\0');
    dependent.push_back('\0');
    info.pDependentFiles = packer.PutBytes(dependent);
    info.pMonitorName = packer.Put(driver.monitor);
    info.pDefaultDataType = packer.Put(driver.default_datatype);
    packer.Store(0, info);
  };
  Packer measure(nullptr, sizeof(DRIVER_INFO_3A));
  pack(measure);
  *pcbNeeded = static_cast<DWORD>(measure.needed());
  if (!pDriverInfo || cbBuf < measure.needed()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  Packer fill(pDriverInfo, sizeof(DRIVER_INFO_3A));
  // Must precede the second pass, as the texts are placed backwards from this size.
  fill.SetSize(measure.needed());
  pack(fill);
  return TRUE;
}

BOOL EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                   LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  // Checked before the backend is asked, so an unsupported level costs no listing; the count is
  // already 0 by then and stays so on every failure.
  if (FixedSize(Level) == 0) return Fail(ERROR_INVALID_LEVEL);
  if (!IsLocalServer(Name)) return Fail(ERROR_INVALID_NAME);
  std::vector<PrinterRecord> printers;
  // Any of these flags loads the full list, and the flags below only narrow it.
  // PRINTER_ENUM_SHARED by itself therefore gives an empty list and TRUE.
  if (Flags &
      (PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS | PRINTER_ENUM_NAME | PRINTER_ENUM_DEFAULT)) {
    if (DWORD status = CurrentSpooler().EnumPrinters(printers); status != ERROR_SUCCESS)
      return Fail(status);
  }
  // Wins over the local flag: with both set, only the default printer remains. If the backend
  // names no default, or one that is not in the list, the result is empty but still a success.
  if (Flags & PRINTER_ENUM_DEFAULT) {
    std::string name;
    std::vector<PrinterRecord> chosen;
    if (CurrentSpooler().GetDefaultPrinter(name) == ERROR_SUCCESS) {
      for (const PrinterRecord& p : printers) {
        if (::strcasecmp(p.name.c_str(), name.c_str()) == 0) chosen.push_back(p);
      }
    }
    printers = std::move(chosen);
  }
  if (Flags & PRINTER_ENUM_SHARED) {
    std::erase_if(printers, [](const PrinterRecord& p) {
      return !(p.attributes & PRINTER_ATTRIBUTE_SHARED);
    });
  }
  // On too small a buffer the returned count stays 0 while the needed size is set.
  if (!PackPrinters(printers, Level, pPrinterEnum, cbBuf, pcbNeeded)) return FALSE;
  *pcReturned = static_cast<DWORD>(printers.size());
  return TRUE;
}

HANDLE AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter) {
  if (!IsLocalServer(pName)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return nullptr;
  }
  if (!pPrinter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Copied into a local structure, so pPrinter need not be aligned for it.
  PRINTER_INFO_2A info{};
  std::memcpy(&info, pPrinter, sizeof info);
  PrinterRecord record = RecordOf(info);
  if (!ValidPrinterName(record.name)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  if (DWORD status = CurrentSpooler().AddPrinter(record); status != ERROR_SUCCESS) {
    // Called for its effect alone: it records the status with the backend's note, while this
    // function has to return a null handle instead of FALSE.
    Fail(status);
    return nullptr;
  }
  // The new printer comes back already open, so the caller has a handle to close with
  // ClosePrinter.
  return NewHandle(PrinterHandle{record.name, false});
}

BOOL OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA) {
  if (!phPrinter) return Fail(ERROR_INVALID_PARAMETER);
  *phPrinter = nullptr;
  // A null or empty name opens the local server. Such a handle can be closed, but PrinterOf
  // refuses it, so the calls that work on one printer fail with ERROR_INVALID_HANDLE.
  if (!pPrinterName || !*pPrinterName) {
    *phPrinter = NewHandle(PrinterHandle{{}, true});
    return TRUE;
  }
  PrinterRecord printer;
  // The printer must exist when it is opened. The handle then keeps the name as the record spells
  // it, not as the caller wrote it. The third parameter has no name, as the access and defaults it
  // carries are not looked at.
  if (DWORD status = CurrentSpooler().GetPrinter(pPrinterName, printer); status != ERROR_SUCCESS) {
    return Fail(status);  // an unknown printer, or the spooler's own failure
  }
  *phPrinter = NewHandle(PrinterHandle{printer.name, false});
  return TRUE;
}

BOOL ClosePrinter(HANDLE hPrinter) {
  std::lock_guard lock(g_handles_mutex);
  auto it = g_handles.find(hPrinter);
  // Only a pointer found in the table gets as far as the delete, so one that did not come from
  // NewHandle is refused instead of freed.
  if (it == g_handles.end()) return Fail(ERROR_INVALID_HANDLE);
  g_handles.erase(it);
  delete static_cast<char*>(hPrinter);
  return TRUE;
}

BOOL GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  std::string name;
  if (!PrinterOf(hPrinter, name)) return FALSE;
  // The handle is checked before the level and the size pointer, so a bad handle is the error
  // reported when several arguments are wrong.
  if (FixedSize(Level) == 0) return Fail(ERROR_INVALID_LEVEL);
  if (!pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
  PrinterRecord printer;
  if (DWORD status = CurrentSpooler().GetPrinter(name, printer); status != ERROR_SUCCESS) {
    return Fail(status);  // an unknown printer, or the spooler's own failure
  }
  // Packed as a list of one, so a single printer has the same layout and size rules as an
  // enumeration.
  return PackPrinters({printer}, Level, pPrinter, cbBuf, pcbNeeded);
}

BOOL SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  std::string name;
  if (!PrinterOf(hPrinter, name)) return FALSE;
  PrinterRecord current;
  // Read first for both levels: level 0 changes one bit of this record, and level 2 takes its name
  // and status from it.
  if (DWORD status = CurrentSpooler().GetPrinter(name, current); status != ERROR_SUCCESS) {
    return Fail(status);  // an unknown printer, or the spooler's own failure
  }
  // Level 0 carries a command and ignores pPrinter. Pause and resume touch only the paused bit, so
  // other status bits survive.
  if (Level == 0) {
    switch (Command) {
      case PRINTER_CONTROL_PAUSE: current.status |= PRINTER_STATUS_PAUSED; break;
      case PRINTER_CONTROL_RESUME: current.status &= ~PRINTER_STATUS_PAUSED; break;
      case PRINTER_CONTROL_PURGE: return TRUE;  // the embedded spooler keeps no queued jobs yet
      default: return Fail(ERROR_INVALID_PARAMETER);
    }
    return Result(CurrentSpooler().SetPrinter(name, current));
  }
  if (Level != 2) return Fail(ERROR_INVALID_LEVEL);
  // At level 2 the command must be 0: changing the properties and controlling the printer take
  // separate calls.
  if (!pPrinter || Command != 0) return Fail(ERROR_INVALID_PARAMETER);
  PRINTER_INFO_2A info{};
  std::memcpy(&info, pPrinter, sizeof info);
  PrinterRecord record = RecordOf(info);
  // Renaming is not supported. A null or empty name means the same printer, and one that differs
  // only in case is accepted, though the stored spelling stays.
  if (!record.name.empty() && ::strcasecmp(record.name.c_str(), current.name.c_str()) != 0) {
    return Fail(ERROR_NOT_SUPPORTED);
  }
  record.name = current.name;
  // The status in the caller's structure is ignored, so a paused printer stays paused when its
  // properties change. The texts are replaced as a whole: a null one becomes empty, so a caller
  // starts from what GetPrinterA returned.
  record.status = current.status;
  return Result(CurrentSpooler().SetPrinter(name, record));
}

BOOL DeletePrinter(HANDLE hPrinter) {
  std::string name;
  if (!PrinterOf(hPrinter, name)) return FALSE;
  // The handle stays in the table and must still be closed; later calls through it look the name
  // up again.
  return Result(CurrentSpooler().DeletePrinter(name));
}

BOOL SetDefaultPrinterA(LPCSTR pszPrinter) {
  const std::string name = Text(pszPrinter);
  // An empty name skips the check and goes on to the backend, which decides what it means.
  if (!name.empty() && !ValidPrinterName(name)) return Fail(ERROR_INVALID_PRINTER_NAME);
  return Result(CurrentSpooler().SetDefaultPrinter(name));
}

BOOL GetDefaultPrinterA(LPSTR pszBuffer, LPDWORD pcchBuffer) {
  if (!pcchBuffer) return Fail(ERROR_INVALID_PARAMETER);
  std::string name;
  if (DWORD status = CurrentSpooler().GetDefaultPrinter(name); status != ERROR_SUCCESS)
    return Fail(status);
  // Counts the NUL. For the name "Till" it is 5: a buffer of 4 fails and the caller reads 5 from
  // pcchBuffer, which is also set on success.
  const auto needed = static_cast<DWORD>(name.size() + 1);
  if (!pszBuffer || *pcchBuffer < needed) {
    *pcchBuffer = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(pszBuffer, name.c_str(), needed);
  *pcchBuffer = needed;
  return TRUE;
}

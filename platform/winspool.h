// SPDX-License-Identifier: Apache-2.0
// The print spooler operations of the emulated Windows (winspool.drv-shaped): driver directory,
// driver registration, printers, the default printer. They check their arguments as Windows does and
// forward to the spooler backend the layer chose (platform/spooler/spooler_backend.h): by default the
// kit's embedded spooler, which keeps its records in the registry where Windows keeps them and its
// files under the prefix. Failures return FALSE (or a null handle) and leave the Windows error code
// for GetLastError (error_text.h).
//
// Buffers of information levels follow Windows' protocol: ask with no buffer (or a small one) and get
// ERROR_INSUFFICIENT_BUFFER with the size needed in *pcbNeeded, then call again with a buffer of that
// size; the structures come first in the buffer, the texts they point to after them.
#pragma once

#include "platform/win_types.h"

struct _devicemodeA;
using LPDEVMODEA = _devicemodeA*;
using PSECURITY_DESCRIPTOR = void*;

struct DRIVER_INFO_2A {
  DWORD cVersion;
  LPSTR pName;
  LPSTR pEnvironment;
  LPSTR pDriverPath;
  LPSTR pDataFile;
  LPSTR pConfigFile;
};
struct DRIVER_INFO_3A {
  DWORD cVersion;
  LPSTR pName;
  LPSTR pEnvironment;
  LPSTR pDriverPath;
  LPSTR pDataFile;
  LPSTR pConfigFile;
  LPSTR pHelpFile;
  LPSTR pDependentFiles;  // names each ending with a zero byte, the list ending with another
  LPSTR pMonitorName;
  LPSTR pDefaultDataType;
};
using PDRIVER_INFO_3A = DRIVER_INFO_3A*;

struct PRINTER_INFO_1A {
  DWORD Flags;
  LPSTR pDescription;
  LPSTR pName;
  LPSTR pComment;
};
struct PRINTER_INFO_2A {
  LPSTR pServerName;
  LPSTR pPrinterName;
  LPSTR pShareName;
  LPSTR pPortName;
  LPSTR pDriverName;
  LPSTR pComment;
  LPSTR pLocation;
  LPDEVMODEA pDevMode;
  LPSTR pSepFile;
  LPSTR pPrintProcessor;
  LPSTR pDatatype;
  LPSTR pParameters;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};
using PPRINTER_INFO_2A = PRINTER_INFO_2A*;
struct PRINTER_INFO_4A {
  LPSTR pPrinterName;
  LPSTR pServerName;
  DWORD Attributes;
};
struct PRINTER_INFO_5A {
  LPSTR pPrinterName;
  LPSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
};
struct PRINTER_DEFAULTSA {
  LPSTR pDatatype;
  LPDEVMODEA pDevMode;
  ACCESS_MASK DesiredAccess;
};
using LPPRINTER_DEFAULTSA = PRINTER_DEFAULTSA*;

constexpr DWORD PRINTER_ENUM_DEFAULT = 0x00000001;
constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;
constexpr DWORD PRINTER_ENUM_NAME = 0x00000008;
constexpr DWORD PRINTER_ENUM_REMOTE = 0x00000010;
constexpr DWORD PRINTER_ENUM_SHARED = 0x00000020;
constexpr DWORD PRINTER_ENUM_NETWORK = 0x00000040;
constexpr DWORD PRINTER_ENUM_ICON8 = 0x00800000;

constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x00000001;
constexpr DWORD PRINTER_ATTRIBUTE_DIRECT = 0x00000002;
constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x00000008;
constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
constexpr DWORD PRINTER_ATTRIBUTE_HIDDEN = 0x00000020;
constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;

constexpr DWORD PRINTER_STATUS_PAUSED = 0x00000001;
constexpr DWORD PRINTER_STATUS_ERROR = 0x00000002;
constexpr DWORD PRINTER_STATUS_OFFLINE = 0x00000080;
constexpr DWORD PRINTER_CONTROL_PAUSE = 1;
constexpr DWORD PRINTER_CONTROL_RESUME = 2;
constexpr DWORD PRINTER_CONTROL_PURGE = 3;

constexpr ACCESS_MASK PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr ACCESS_MASK PRINTER_ACCESS_USE = 0x00000008;
constexpr ACCESS_MASK PRINTER_ALL_ACCESS = 0x000F000C;

// The longest printer name the spooler takes (bytes, without the terminating zero).
constexpr DWORD MAX_PRINTER_NAME = 220;

// pName: the server, null or empty for the local machine ("\\HOST" of this machine also serves);
// another server gives ERROR_INVALID_NAME. pEnvironment: "Windows NT x86" or "Windows x64" (without
// regard to case), null or empty for the machine's own; another gives ERROR_INVALID_ENVIRONMENT.

// Level 1: the folder in which a driver's files are staged before AddPrinterDriverA, as a path the
// file operations take. Each environment has its own.
BOOL GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level,
                                LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded);

// Levels 2 and 3. Registers a version-3 driver (or replaces the one of that name and environment):
// every file the record names (driver, data, configuration, help and dependent files) must lie in the
// environment's driver directory, found without regard to case (a name with a path is taken from that
// path); the files are copied into the spooler's driver store. Refusals: a version other than 3 or a
// missing name or file field ERROR_INVALID_PARAMETER, an unknown environment
// ERROR_INVALID_ENVIRONMENT, a missing file ERROR_FILE_NOT_FOUND, a monitor ERROR_UNKNOWN_PRINT_MONITOR
// (the kit has none).
BOOL AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo);

// Level 3 of the driver a printer uses (pEnvironment as above): the file fields are full paths into the
// driver store.
BOOL GetPrinterDriverA(HANDLE hPrinter, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                       DWORD cbBuf, LPDWORD pcbNeeded);

// Levels 1, 2, 4 and 5. PRINTER_ENUM_LOCAL, _CONNECTIONS and _NAME (of the local machine) list the
// printers (in the order of their names without regard to case), PRINTER_ENUM_DEFAULT only the default
// printer, PRINTER_ENUM_SHARED only shared ones; remote and network enumeration find none. No printer:
// TRUE with *pcbNeeded and *pcReturned 0.
BOOL EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                   LPDWORD pcbNeeded, LPDWORD pcReturned);

// Level 2. Adds a printer and returns a handle to it (release it with ClosePrinter). Refusals: a name
// that is empty, longer than MAX_PRINTER_NAME or holds ',' '\' or a control character
// ERROR_INVALID_PRINTER_NAME; a name that exists (without regard to case) ERROR_PRINTER_ALREADY_EXISTS;
// a port other than "LPT1:"-"LPT3:", "COM1:"-"COM16:", "USB001"-"USB999" ERROR_UNKNOWN_PORT; a driver
// not registered for the machine's own environment ERROR_UNKNOWN_PRINTER_DRIVER; a print processor
// other than "WinPrint" ERROR_UNKNOWN_PRINTPROCESSOR; a data type WinPrint does not take
// ERROR_INVALID_DATATYPE.
HANDLE AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter);

// Opens a printer by name (without regard to case); an unknown one gives ERROR_INVALID_PRINTER_NAME.
BOOL OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault);
BOOL ClosePrinter(HANDLE hPrinter);
// Levels 1, 2, 4 and 5 of one printer.
BOOL GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// Level 2 with Command 0: changes the printer's port, driver, comment, location, share name, print
// processor, data type, parameters and attributes, checked as AddPrinterA checks them; a different
// printer name (a rename) gives ERROR_NOT_SUPPORTED. Level 0: PRINTER_CONTROL_PAUSE, _RESUME, _PURGE.
BOOL SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
// Removes the printer (the handle stays to be closed). The default printer's removal leaves no
// default printer.
BOOL DeletePrinter(HANDLE hPrinter);
inline BOOL DeletePrinterA(HANDLE hPrinter) { return DeletePrinter(hPrinter); }

// The set-default-printer entry (winspool.drv ordinal 202 in the programs that import it so). A null
// or empty name keeps the default printer, or when there is none makes the first printer the default.
// An unknown printer gives ERROR_INVALID_PRINTER_NAME. The default is kept where Windows keeps it:
// HKCU\Software\Microsoft\Windows NT\CurrentVersion\Windows "Device" = "NAME,winspool,PORT".
BOOL SetDefaultPrinterA(LPCSTR pszPrinter);
// *pcchBuffer: the buffer's size in characters; too small gives ERROR_INSUFFICIENT_BUFFER and the size
// needed (with the terminating zero). No default printer gives ERROR_FILE_NOT_FOUND.
BOOL GetDefaultPrinterA(LPSTR pszBuffer, LPDWORD pcchBuffer);

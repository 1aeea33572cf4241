// SPDX-License-Identifier: Apache-2.0
// Basic Windows-shaped types and constants of the platform layer.
//
// Program code is written against these names exactly as the Windows API spells them, so the logic
// reads as the behaviour it implements. The layer declares only what the kit uses.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = int;
using INT = int;
using UINT = unsigned int;
using LANGID = std::uint16_t;
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPVOID = void*;
using LPCVOID = const void*;
using PBOOL = BOOL*;
using HANDLE = void*;
using HMODULE = struct HMODULE__*;
using FARPROC = void (*)();
using REGSAM = DWORD;

// Declared without a body, so HKEY is a pointer type of its own: a HANDLE, which is a void*,
// cannot be passed as one without a cast.
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;

// BOOL is an int, so a nonzero result other than 1 also counts as true: test against zero rather
// than compare with TRUE.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
#ifndef MAX_PATH
// Counts the terminating NUL, which leaves 259 characters for the path itself.
#define MAX_PATH 260
#endif

// System error codes (winerror.h numbering).
constexpr LONG ERROR_SUCCESS = 0;
// The codes are LONG here, while the spooler code hands them on as DWORD; none is negative, so the
// conversion keeps the value.
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_READ_FAULT = 30;
constexpr LONG ERROR_SHARING_VIOLATION = 32;
constexpr LONG ERROR_FILE_EXISTS = 80;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_DISK_FULL = 112;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_INVALID_NAME = 123;
constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
constexpr LONG ERROR_KEY_DELETED = 1018;

// Registry roots, access rights, value types and dispositions (winreg.h numbering).
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
// The roots are fixed numbers in pointer form and must not be dereferenced. A constexpr variable
// could not hold them, as reinterpret_cast is not allowed in a constant expression.
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u)))

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
// The two registry view flags lie outside KEY_ALL_ACCESS, so a caller who needs a particular view
// adds one to the rights.
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
// 0x20000 (read control) together with query 0x1, enumerate 0x8 and notify 0x10.
constexpr REGSAM KEY_READ = 0x20019;
// 0x20000 together with set value 0x2 and create subkey 0x4; the right to query values is not
// among them.
constexpr REGSAM KEY_WRITE = 0x20006;
// The standard rights 0xF0000 with the six key rights from 0x01 to 0x20, which add up to 0x3F.
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
// Each string keeps its NUL and one more closes the list: "a" and "b" are stored as a, 0, b, 0, 0.
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Left incomplete, so code can pass a pointer to it but cannot read its fields.
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
// A 64-bit count of 100-nanosecond steps since 1601, in two halves: widen the high one before
// shifting it by 32. The struct is aligned for a DWORD only, so its address may not suit a 64-bit
// integer pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;

// More system error codes (winerror.h numbering), returned by the system, file and spooler operations.
constexpr LONG ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr LONG ERROR_BAD_ENVIRONMENT = 10;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_NOT_READY = 21;
constexpr LONG ERROR_GEN_FAILURE = 31;
constexpr LONG ERROR_NOT_SUPPORTED = 50;
constexpr LONG ERROR_INVALID_LEVEL = 124;
constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;
constexpr LONG ERROR_MR_MID_NOT_FOUND = 317;
constexpr LONG ERROR_INVALID_FLAGS = 1004;
constexpr LONG ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr LONG ERROR_TIMEOUT = 1460;
constexpr LONG RPC_S_SERVER_UNAVAILABLE = 1722;  // the print spooler does not answer
constexpr LONG ERROR_INVALID_USER_BUFFER = 1784;
constexpr LONG ERROR_UNKNOWN_PORT = 1796;
constexpr LONG ERROR_UNKNOWN_PRINTER_DRIVER = 1797;
constexpr LONG ERROR_UNKNOWN_PRINTPROCESSOR = 1798;
constexpr LONG ERROR_INVALID_PRINTER_NAME = 1801;
constexpr LONG ERROR_PRINTER_ALREADY_EXISTS = 1802;
constexpr LONG ERROR_INVALID_DATATYPE = 1804;
constexpr LONG ERROR_INVALID_ENVIRONMENT = 1805;
constexpr LONG ERROR_PRINTER_DELETED = 1905;
constexpr LONG ERROR_UNKNOWN_PRINT_MONITOR = 3000;
constexpr LONG ERROR_PRINTER_DRIVER_IN_USE = 3001;
constexpr LONG ERROR_NO_ASSOCIATION = 1155;
constexpr LONG ERROR_RESOURCE_LANG_NOT_FOUND = 15100;

using LPHANDLE = HANDLE*;
using ACCESS_MASK = DWORD;
using HLOCAL = void*;

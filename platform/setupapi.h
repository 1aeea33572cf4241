// SPDX-License-Identifier: Apache-2.0
// The device setup operations of the platform layer (SetupAPI-shaped), over the devices Linux shows in
// sysfs. The layer knows one device interface class: USB printers, GUID_DEVINTERFACE_USBPRINT
// {28d78fad-5a12-11d1-ae5b-0000f803a8c2}, whose members are the printers of
// platform/devices/usb_printers.h. A set asked for another class is empty.
//
// The structures have the sizes of the 32-bit programs the layer runs: SP_DEVICE_INTERFACE_DATA 28
// bytes, SP_DEVICE_INTERFACE_DETAIL_DATA_A 5 (its cbSize field, which the caller sets, must say so).
//
// Failures return FALSE (or INVALID_HANDLE_VALUE) and leave the Windows error code for GetLastError.
#pragma once

#include "platform/handles.h"
#include "platform/win_types.h"
#include "platform/win_user.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
using LPGUID = GUID*;

// The USB printing support interface class.
inline constexpr GUID GUID_DEVINTERFACE_USBPRINT = {
    0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

using HDEVINFO = void*;

struct SP_DEVINFO_DATA;
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

#pragma pack(push, 4)
struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  DWORD Reserved;  // the member's place in its set (a pointer-sized field in the 32-bit programs)
};
#pragma pack(pop)
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28, "the 32-bit interface record has 28 bytes");
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;

#pragma pack(push, 1)
struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  CHAR DevicePath[1];  // as long as the caller's buffer allows
};
#pragma pack(pop)
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5,
              "the 32-bit detail record has 5 bytes");
using PSP_DEVICE_INTERFACE_DETAIL_DATA_A = SP_DEVICE_INTERFACE_DETAIL_DATA_A*;

constexpr DWORD DIGCF_DEFAULT = 0x01;
constexpr DWORD DIGCF_PRESENT = 0x02;
constexpr DWORD DIGCF_ALLCLASSES = 0x04;
constexpr DWORD DIGCF_PROFILE = 0x08;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

// Interface flags.
constexpr DWORD SPINT_ACTIVE = 0x1;
constexpr DWORD SPINT_DEFAULT = 0x2;
constexpr DWORD SPINT_REMOVED = 0x4;

// With DIGCF_DEVICEINTERFACE and the USB printer class: the printers attached now (DIGCF_PRESENT), or
// also those met before that hold a port number (their interfaces not active), in the stable order of
// ScanUsbPrinters. Enumerator: null or "USB". Without DIGCF_DEVICEINTERFACE (setup classes) the set
// is empty. A null class without DIGCF_ALLCLASSES gives ERROR_INVALID_PARAMETER.
HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator, HWND hwndParent,
                              DWORD Flags);
// Member MemberIndex of the set's interfaces of that class: FALSE with ERROR_NO_MORE_ITEMS past the
// last; Flags SPINT_ACTIVE for an attached printer. DeviceInfoData must be null.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
// The interface path: with no buffer (size 0) or one too small, FALSE with ERROR_INSUFFICIENT_BUFFER
// and the size needed in *RequiredSize.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet,
                                      PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, LPDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);

// SPDX-License-Identifier: Apache-2.0
// The device setup operations over the USB printers of usb_printers.h.
#include "platform/setupapi.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/devices/usb_port_numbers.h"
#include "platform/devices/usb_printers.h"
#include "platform/error_text.h"
#include "platform/registry/reg_name.h"

namespace {

// Serves sets of USB printer interfaces as snapshots taken when a set is made.
// SetupDiGetClassDevsA gathers the members, enters the set in g_sets and hands out its address as
// the handle. Enumeration writes a member's one-based position into the caller's record, and the
// detail call turns that position back into a device path. Every call after the first accepts a
// handle only while it stands in g_sets, and destroying the set takes it out.
struct Member {
  std::string device_path;
  DWORD flags;
};

// A device information set: the interfaces found when it was made.
struct DeviceInfoSet {
  std::vector<Member> members;
};

// Guards g_sets and the sets it points to. A call that uses a set holds this until it returns, so
// a destroy on another thread cannot free the set under it.
std::mutex g_mutex;
std::unordered_set<DeviceInfoSet*> g_sets;

// Call with g_mutex held. The handle is looked up, not dereferenced, so INVALID_HANDLE_VALUE or a
// destroyed handle gives nullptr.
DeviceInfoSet* SetOf(HDEVINFO handle) {
  auto* set = static_cast<DeviceInfoSet*>(handle);
  return g_sets.count(set) ? set : nullptr;
}

std::vector<Member> UsbPrinterInterfaces(bool present_only) {
  std::vector<Member> members;
  for (const auto& printer : tillkit::devices::ScanUsbPrinters())
    members.push_back({printer.DevicePath(), SPINT_ACTIVE});
  if (present_only) return members;
  // Printers met before, away now: their interfaces stay registered, not active.
  for (const auto& [instance_id, number] : tillkit::devices::KnownUsbPortNumbers()) {
    const std::string path = tillkit::devices::DevicePathOfInstance(instance_id);
    // An attached printer that holds a port number turns up in both sources. Without this
    // comparison it would be listed twice, the second time with flags 0.
    bool attached = false;
    for (const Member& m : members)
      attached = attached || tillkit::registry::NamesEqual(m.device_path, path);
    if (!attached) members.push_back({path, 0});
  }
  return members;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator, HWND, DWORD Flags) {
  // Past this check a null ClassGuid implies DIGCF_ALLCLASSES, which keeps the `*ClassGuid` below
  // from being evaluated.
  if (!ClassGuid && !(Flags & DIGCF_ALLCLASSES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto set = std::make_unique<DeviceInfoSet>();
  // Another class or enumerator is no error: the caller gets a valid, empty set that it must still
  // destroy.
  const bool usb_printers =
      (Flags & DIGCF_DEVICEINTERFACE) &&
      ((Flags & DIGCF_ALLCLASSES) || *ClassGuid == GUID_DEVINTERFACE_USBPRINT) &&
      (!Enumerator || ::strcasecmp(Enumerator, "USB") == 0);
  // The scan runs before the lock is taken, so slow sysfs and registry reads do not hold up other
  // calls.
  if (usb_printers) set->members = UsbPrinterInterfaces(Flags & DIGCF_PRESENT);
  std::lock_guard lock(g_mutex);
  g_sets.insert(set.get());
  SetLastError(ERROR_SUCCESS);
  return set.release();
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
  std::lock_guard lock(g_mutex);
  const auto* set = SetOf(DeviceInfoSet);
  if (!set) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!InterfaceClassGuid || DeviceInfoData || !DeviceInterfaceData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (!(*InterfaceClassGuid == GUID_DEVINTERFACE_USBPRINT) || MemberIndex >= set->members.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  DeviceInterfaceData->InterfaceClassGuid = GUID_DEVINTERFACE_USBPRINT;
  DeviceInterfaceData->Flags = set->members[MemberIndex].flags;
  // One-based, so that a zeroed record is told from a filled one: member 0 is stored as 1, and the
  // detail call refuses 0.
  DeviceInterfaceData->Reserved = MemberIndex + 1;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet,
                                      PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, LPDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
  std::lock_guard lock(g_mutex);
  const auto* set = SetOf(DeviceInfoSet);
  if (!set) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!DeviceInterfaceData || DeviceInfoData ||
      DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
      DeviceInterfaceData->Reserved == 0 || DeviceInterfaceData->Reserved > set->members.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // With a buffer, its cbSize must be the fixed structure size, not the buffer's length; without
  // one, the stated length must be 0.
  if (DeviceInterfaceDetailData
          ? DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)
          : DeviceInterfaceDetailDataSize != 0) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  const std::string& path = set->members[DeviceInterfaceData->Reserved - 1].device_path;
  const auto needed =
      static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
  // Set before the length check, so a first call without a buffer learns the size although it
  // fails.
  if (RequiredSize) *RequiredSize = needed;
  if (!DeviceInterfaceDetailData || DeviceInterfaceDetailDataSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(DeviceInterfaceDetailData->DevicePath, path.c_str(), path.size() + 1);
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  std::lock_guard lock(g_mutex);
  auto* set = SetOf(DeviceInfoSet);
  if (!set) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  g_sets.erase(set);
  delete set;
  return TRUE;
}

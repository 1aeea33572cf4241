// SPDX-License-Identifier: Apache-2.0
// CreateFileA and WriteFile on the interface paths of USB printers.
#include <cstring>

#include <memory>
#include <mutex>

#include "platform/device_io.h"
#include "platform/devices/device_node.h"
#include "platform/devices/usb_printers.h"
#include "platform/error_text.h"

namespace {

// A file handle's object: the open device node. One writer at a time.
class DeviceFile : public tillkit::KernelObject {
 public:
  explicit DeviceFile(std::unique_ptr<tillkit::devices::DeviceNode> node)
      : node_(std::move(node)) {}
  DWORD Write(const void* data, std::size_t size, std::size_t& written) {
    std::lock_guard lock(mutex_);
    return node_->Write(data, size, written, tillkit::kDeviceWriteTimeoutMs);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<tillkit::devices::DeviceNode> node_;
};

bool IsInterfacePath(const char* name) { return ::strncmp(name, "\\\\?\\", 4) == 0; }

}  // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD, HANDLE) {
  if (!lpFileName || !IsInterfacePath(lpFileName)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (dwCreationDisposition != OPEN_EXISTING && dwCreationDisposition != OPEN_ALWAYS) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const auto printer = tillkit::devices::FindUsbPrinter(lpFileName);
  if (!printer) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Sharing for writing lets other writers in; anything else holds the device alone.
  const bool exclusive = !(dwShareMode & FILE_SHARE_WRITE);
  std::unique_ptr<tillkit::devices::DeviceNode> node;
  if (const DWORD error =
          tillkit::devices::DeviceNode::Open(printer->DeviceNode(), exclusive, node);
      error != ERROR_SUCCESS) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return tillkit::OpenHandle(std::make_shared<DeviceFile>(std::move(node)));
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  const auto file = tillkit::HandleObject<DeviceFile>(hFile);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::size_t written = 0;
  const DWORD error = file->Write(lpBuffer, nNumberOfBytesToWrite, written);
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(written);
  SetLastError(error);
  return error == ERROR_SUCCESS ? TRUE : FALSE;
}

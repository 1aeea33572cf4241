// SPDX-License-Identifier: Apache-2.0
#include "harvo/usb/direct_usb_output.h"

#include "platform/debug.h"
#include "platform/device_io.h"
#include "platform/threads.h"

// Sends one block of bytes to a printer device on a thread of its own: StartBannerWorker hands a
// heap-allocated job to BannerWorker, which passes it to WriteToUsbDevice and then deletes it.
bool WriteToUsbDevice(const char* device_path, const BYTE* bytes, DWORD length) {
  HANDLE device =
      CreateFileA(device_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    OutputDebugStringA("open usb device failed !");
    return false;
  }
  DWORD written = 0;
  const bool ok = WriteFile(device, bytes, length, &written, nullptr) != FALSE;
  OutputDebugStringA(ok ? "print scuessful !" : "print failed !");
  CloseHandle(device);
  return ok;
}

DWORD BannerWorker(LPVOID parameter) {
  auto* job = static_cast<BannerJob*>(parameter);
  WriteToUsbDevice(job->device_path.c_str(), reinterpret_cast<const BYTE*>(job->bytes.data()),
                   static_cast<DWORD>(job->bytes.size()));
  delete job;
  return 0;
}

bool StartBannerWorker(BannerJob* job) {
  HANDLE thread = CreateThread(nullptr, 0, BannerWorker, job, 0, nullptr);
  if (!thread) {
    // Without a thread BannerWorker never runs, so the job is deleted here. Either way the caller
    // must not touch it after this call.
    delete job;
    return false;
  }
  CloseHandle(thread);  // the worker runs on; only the handle is released
  return true;
}

// SPDX-License-Identifier: Apache-2.0
// Bytes written straight to a USB printer, without the spooler: the banner workers of the USB port
// check, each with its own job.
#pragma once

#include <string>

#include "platform/win_types.h"

// Opens the printer's device path for reading and writing, exclusively, and writes the block in one
// write call. True when the device was opened and the write succeeded.
bool WriteToUsbDevice(const char* device_path, const BYTE* bytes, DWORD length);

// One printer's banner: its own copies of the device path and of the bytes. The worker that receives
// it releases it.
struct BannerJob {
  std::string device_path;
  std::string bytes;
};

// The body of a banner worker thread: writes its job to the device, ignores the result, releases the
// job, ends.
DWORD BannerWorker(LPVOID job);

// Starts a banner worker for the job (normal priority, default stack, at once); the thread is never
// joined. False, with the job released, when no thread could be started.
bool StartBannerWorker(BannerJob* job);

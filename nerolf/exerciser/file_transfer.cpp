// SPDX-License-Identifier: Apache-2.0
// "DirectIO  Sample": a file the user chooses goes to the printer through DirectIO, byte for byte,
// in blocks of 4,096 bytes. No feed, cut, transaction or check.
#include <cstdio>
#include <memory>

#include "nerolf/exerciser/opos_constants.h"
#include "nerolf/exerciser/sample_messages.h"
#include "nerolf/exerciser/samples.h"
#include "nerolf/exerciser/test_dlg.h"
#include "platform/win_path.h"

namespace {

constexpr std::size_t kBufferBytes = 65536;  // the largest file is one byte less
constexpr std::size_t kBlockBytes = 4096;
constexpr const char* kFilter = "Bin Files(*.bin)|*.bin|TXT Files(*.txt)|*.txt||";

void Tell(const char* format, const CString& path) {
  char text[1024];
  std::snprintf(text, sizeof text, format, path.c_str());
  AfxMessageBox(text, MB_OK);
}

// One character per byte, sign-extended (0x80 becomes 0xFF80): the service sends each character's
// low byte, so every byte value, zero included, reaches the printer as it is in the file. The last,
// partial block is carried the same way, never converted through a code page or cut at a zero byte.
BSTR BlockAsString(const unsigned char* bytes, std::size_t count) {
  BSTR text(count, u'\0');
  for (std::size_t i = 0; i < count; ++i) {
    text[i] = static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(bytes[i])));
  }
  return text;
}

}  // namespace

void FileTransfer(Test& test) {
  CFileDialog box(TRUE, nullptr, nullptr, 0, kFilter, &test);
  box.m_ofn.lpstrTitle = "File send";
  if (box.DoModal() != IDOK) return;
  const CString path = box.GetPathName();

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(tillkit::TranslateWindowsPath(path).c_str(), "rb"), &std::fclose);
  if (!file) return Tell(kFileOpenFailedText, path);
  auto buffer = std::make_unique<unsigned char[]>(kBufferBytes);
  const std::size_t n = std::fread(buffer.get(), 1, kBufferBytes, file.get());
  if (std::ferror(file.get())) return Tell(kFileReadFailedText, path);
  if (n == kBufferBytes)
    return Tell(kFileTooBigText, path);  // nothing is sent of a file that does not fit

  COPOSPOSPrinter& printer = test.m_OposPrinter;
  for (std::size_t at = 0; at < n; at += kBlockBytes) {
    LONG data = 0;
    BSTR block = BlockAsString(buffer.get() + at, std::min(kBlockBytes, n - at));
    printer.DirectIO(DIRECTIO_SEND_BYTES, &data, &block);
  }
}

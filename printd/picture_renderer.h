// SPDX-License-Identifier: Apache-2.0
// The service's side of printd-render (picture/render_main.cpp): pictures and PDFs are rendered in
// that process, started at the first picture and again after it ended (idle for a minute, or killed
// by a picture that crashed it), never in the service itself. The process runs with limits on its
// memory and CPU time, so a decompression bomb or a PDF that never ends costs one refused job.
// Thread-safe: one picture at a time.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace printd {

class PictureRenderer {
 public:
  explicit PictureRenderer(std::string program) : program_(std::move(program)) {}
  ~PictureRenderer();
  PictureRenderer(const PictureRenderer&) = delete;
  PictureRenderer& operator=(const PictureRenderer&) = delete;

  // ESC/POS for a picture item of a print call (its options, a printer paper_dots wide), appended to
  // out; false with error (the renderer's sentence, or why it failed).
  bool Render(const nlohmann::ordered_json& item, const nlohmann::ordered_json& options,
              int paper_dots, std::string& out, std::string& error);

  // printd-render beside this program, or in /usr/lib/tillkit.
  static std::string ProgramBesideUs();

  static constexpr int kTimeoutMs = 30 * 1000;       // one picture's longest rendering
  static constexpr long kMemoryLimit = 2048L << 20;  // the renderer's address space

 private:
  bool Start(std::string& error);
  void Stop();

  std::string program_;
  std::mutex mutex_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;  // its standard input and output
};

}  // namespace printd

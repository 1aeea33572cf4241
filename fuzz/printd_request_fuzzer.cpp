// SPDX-License-Identifier: Apache-2.0
// What a page sends the print service: any message text is parsed as a request or refused with a
// reason; a print call's data is turned into printer bytes or refused; an error reply is always valid
// JSON; the uid of an oversized message is looked for in its text. The spool's job file reader gets the
// same bytes (a damaged spool file is never a job it misreads).
#include <cstddef>
#include <cstdint>
#include <string>

#include "printd/job_spool.h"
#include "printd/print_data.h"
#include "printd/request.h"
#include "printd/websocket_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error, uid;
  const auto request = printd::ParseRequest(text, error, uid);
  if (!request) {
    if (error.empty()) __builtin_trap();
    if (printd::Json::parse(printd::ErrorReply(uid, error), nullptr, false).is_discarded())
      __builtin_trap();
  } else if (request->kind == printd::Request::Kind::Call && request->params.is_object()) {
    const auto& params = request->params;
    const printd::Json options =
        params.contains("options") ? params["options"] : printd::Json(nullptr);
    std::string bytes = "kept";
    // Pictures are the renderer's (printd_picture_fuzzer): here they are refused.
    if (!printd::PrintDataBytes(params.contains("data") ? params["data"] : params, options, 384,
                                nullptr, bytes, error) &&
        bytes != "kept") {
      __builtin_trap();  // a refusal leaves the bytes as they were
    }
  }
  printd::FindUid(text);
  std::string hex;
  printd::DecodeHex(text, hex);
  printd::SpooledJob job;
  if (printd::ParseJobFile(text, job) && job.printer.empty()) __builtin_trap();
  return 0;
}

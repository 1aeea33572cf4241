// SPDX-License-Identifier: Apache-2.0
// `nerolf print LDN SAMPLE [--cut part|full|none]`: the test dialog run without a screen. The dialog
// opens the device as it always does, the sample's button is pressed with the cut mode chosen, and
// the window closes (closing the device). What the dialog would show in message boxes is printed on
// lines of its own; a message box takes its default answer.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace nerolf {

struct PrintRequest {
  std::string ldn;                  // GBK, as the device tree shows it
  int button = 0;                   // the sample's button in the test dialog
  int cut_radio = 0;                // the cut mode's radio button
  std::optional<std::string> file;  // GBK path the file transfer's file box answers with
};

// The button of a sample name (sample merchant customer receipt atm account logo barcode, or file=…
// for the file transfer, which also sets request.file), or 0.
int SampleButton(const std::string& name, std::optional<std::string>& file);
// The radio button of a cut mode name (part full none), or 0.
int CutRadio(const std::string& name);

// 0 when the device started, the sample showed no message and the printer reported no failure; 1
// otherwise.
int RunPrintRequest(const PrintRequest& request, std::ostream& out);

}  // namespace nerolf

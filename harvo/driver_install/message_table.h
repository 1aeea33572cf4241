// SPDX-License-Identifier: Apache-2.0
// The eleven localised texts of the installation engine. Chinese texts are GBK bytes.
#pragma once

#include <array>
#include <string>

#include "platform/win_types.h"

using CString = std::string;

enum MessageEntry {
  kMsgSelectSeries = 0,      // "Plese select a printer series"
  kMsgMalfunction = 1,       // staging failed, system choice 0 to 2
  kMsgMalfunctionAdmin = 2,  // staging failed, system choice 3 to 5
  kMsgInstallFailed = 3,
  kMsgSucceedExit = 4,
  kMsgSucceedTestPage = 5,
  kMsgSetDefault = 6,
  kMsgInstallNow = 7,
  kMsgTestPageBody = 8,  // the body of the test page
  kMsgDriverFailed = 9,  // registration of the driver failed
  kMsgUnsupported = 10,
  kMessageCount = 11
};

struct MessageTable {
  std::array<CString, kMessageCount> entries;
  const CString& operator[](int entry) const { return entries[static_cast<std::size_t>(entry)]; }
};

// The language identifier that selects the Chinese texts; every other one selects English.
inline constexpr LANGID kChineseLanguage = 0x0804;

// Sets all eleven entries to the Chinese texts when language is 0x0804, else to the English texts.
void FillMessageTable(MessageTable& table, LANGID language);

// SPDX-License-Identifier: Apache-2.0
#include "printd/desktop/ui_language.h"

#include "platform/system_info.h"

namespace printd::desktop {

// True for exactly two language ids; another Chinese one, such as 0x0404, gives false.
bool ChineseUi() {
  const LANGID language = GetUserDefaultUILanguage();
  return language == 0x0804 || language == 0x1004;
}

}  // namespace printd::desktop

// SPDX-License-Identifier: Apache-2.0
// Which language the desktop programs of the print service speak: Simplified Chinese (China 0x0804,
// Singapore 0x1004) or English, from TILLKIT_UILANG or the locale, as every program of the kit
// decides it (platform/system_info.h).
#pragma once

namespace printd::desktop {

bool ChineseUi();

}  // namespace printd::desktop

// SPDX-License-Identifier: Apache-2.0
#include "nerolf/config_ui/selected_item.h"

CString g_strSelectedItem;

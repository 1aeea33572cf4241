// SPDX-License-Identifier: Apache-2.0
// g_strSelectedItem: the text of the node last selected in the main window's device tree (an LDN or a
// category label); the test dialog opens the device it names.
#pragma once

#include <string>

using CString = std::string;

extern CString g_strSelectedItem;

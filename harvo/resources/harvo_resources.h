// SPDX-License-Identifier: Apache-2.0
// The resources of harvo (resources/harvo.rc, embedded in the program).
#pragma once

// Makes them the program's resources (dlg::ProgramResources), once.
void UseHarvoResources();

// Resource ids.
constexpr unsigned IDB_TEST_PAGE_TITLE = 141;  // the title picture of the test page

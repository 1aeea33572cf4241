// SPDX-License-Identifier: Apache-2.0
// The control classes the platform layer creates by class id, as the system's class registration
// does for ActiveX controls. A control's library registers its class when it is linked in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/automation/oleauto.h"

using ControlFactory = std::function<std::unique_ptr<IDispatch>()>;

// Registers the class id (braced, as "{CCB90152-B81E-11D2-AB74-0040054C3719}"; any case).
void RegisterControlClass(const std::string& clsid, ControlFactory factory);

// A new object of the class: S_OK, or REGDB_E_CLASSNOTREG (out stays empty).
HRESULT CreateControlInstance(const std::string& clsid, std::unique_ptr<IDispatch>& out);

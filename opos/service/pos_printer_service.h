// SPDX-License-Identifier: Apache-2.0
// What the POSPrinter control asks of a service object: the UnifiedPOS methods and properties of the
// receipt station. Every method returns its ResultCode and leaves it readable in ResultCode().
#pragma once

#include <memory>
#include <string>

#include "opos/opos_codes.h"

namespace opos {

enum class Property {
  DeviceEnabled,
  AsyncMode,
  MapMode,
  State,
  Claimed,
  ResultCodeExtended,
  RecLineSpacing,
  RecLineChars,
  RecLineHeight,
  RecLinesToPaper,
  RecLineWidth,
  CapRecPresent,
  CapRecPapercut,
  CapRecLeft90,
  CapRecRight90,
  CapRecRotate180,
  CapRecBarCode,
  CapRecBitmap,
  RecEmpty,
  RecNearEnd,
  CoverOpen,
  PowerState,
  PowerNotify,
  CapPowerReporting,
  CapRecEmptySensor,
  CapRecNearEndSensor,
  CapCoverSensor,
};

// What a service object tells its control between calls. Called on any of the service's threads;
// the control hands the events on to the program on the program's own thread.
class ServiceEvents {
 public:
  virtual ~ServiceEvents() = default;
  // StatusUpdateEvent: a PTR_SUE_* or OPOS_SUE_POWER_* value; words say what changed.
  virtual void StatusUpdate(Long status, const std::string& words) = 0;
  // ErrorEvent for asynchronous output that failed and is held; the program's answer comes back
  // through PosPrinterService::ErrorResponse.
  virtual void Error(Long result_code, Long result_code_extended, Long locus,
                     const std::string& reason) = 0;
};

class PosPrinterService {
 public:
  virtual ~PosPrinterService() = default;

  // Opens the service for the device whose entry is the device key key_path (below HKEY_LOCAL_MACHINE).
  virtual Long OpenService(const std::string& device_name, const std::string& key_path) = 0;
  // Gives the device up: pending output is written first, then it is disabled and released.
  virtual Long CloseService() = 0;

  virtual Long ClaimDevice(Long timeout_ms) = 0;
  virtual Long ReleaseDevice() = 0;
  virtual Long ClearOutput() = 0;
  // Command 100 sends the low byte of each character of text.
  virtual Long DirectIO(Long command, Long& data, std::u16string& text) = 0;
  virtual Long CutPaper(Long percentage) = 0;
  virtual Long PrintBarCode(Long station, const std::string& data, Long symbology, Long height,
                            Long width, Long alignment, Long text_position) = 0;
  virtual Long PrintNormal(Long station, const std::string& data) = 0;
  virtual Long RotatePrint(Long station, Long rotation) = 0;
  virtual Long SetBitmap(Long number, Long station, const std::string& file_name, Long width,
                         Long alignment) = 0;
  virtual Long TransactionPrint(Long station, Long control) = 0;

  virtual Long GetProperty(Property property) = 0;
  // Sets a property; the outcome is in ResultCode().
  virtual void SetProperty(Property property, Long value) = 0;

  virtual Long ResultCode() const = 0;
  // Why the last call failed, in words (for the trace); empty after a success.
  virtual std::string LastError() const = 0;
  // The words of the current error for the program (ErrorString): why held output failed while the
  // device is in the error state, else why the last call failed.
  virtual std::string ErrorString() { return LastError(); }

  // Where events go (nullptr: nowhere). Set by the control before the device is enabled.
  virtual void SetEvents(ServiceEvents* events) {}
  // The program's answer to an ErrorEvent: OPOS_ER_RETRY sends the held output again, OPOS_ER_CLEAR
  // drops it.
  virtual void ErrorResponse(Long response) {}
};

// The service object registered under a ProgID (without regard to case), or nullptr.
std::unique_ptr<PosPrinterService> CreateServiceObject(const std::string& prog_id);

}  // namespace opos

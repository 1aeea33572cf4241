// SPDX-License-Identifier: Apache-2.0
// The service objects this kit brings, by ProgID.
#include <strings.h>

#include "opos/service/escpos_service.h"
#include "opos/service/pos_printer_service.h"

namespace opos {

std::unique_ptr<PosPrinterService> CreateServiceObject(const std::string& prog_id) {
  if (::strcasecmp(prog_id.c_str(), "Omtrex.posprinter.1") == 0)
    return std::make_unique<EscPosService>();
  return nullptr;
}

}  // namespace opos

// SPDX-License-Identifier: Apache-2.0
#include "opos/service/printer_model.h"

#include <strings.h>

#include <iterator>

#include "opos/escpos/printer_layout.h"

namespace opos {
namespace {

// Looks up a printer's fixed properties by model name in a small table, whose first row also
// serves any name that matches no row.
struct KnownModel {
  const char* name;
  int paper_dots, line_chars;
  bool cutter, rotation;
};

constexpr KnownModel kModels[] = {
    {"KT-31", 576, 48, true, true},
};

}  // namespace

PrinterGeometry GeometryOfModel(const std::string& model) {
  const KnownModel* known = &kModels[0];
  for (const auto& m : kModels) {
    if (::strcasecmp(m.name, model.c_str()) == 0) known = &m;
  }
  PrinterGeometry g;
  // An unlisted model keeps its own name although its numbers come from the first row.
  g.model = model.empty() ? known->name : model;
  g.paper_dots = known->paper_dots;
  g.line_chars = known->line_chars;
  g.cutter = known->cutter;
  g.rotation = known->rotation;
  return g;
}

std::string ModelOfKeyName(const std::string& key_name) {
  const auto underscore = key_name.rfind('_');
  return underscore == std::string::npos ? key_name : key_name.substr(0, underscore);
}

int FontForLineChars(int line_chars, int paper_dots) {
  if (line_chars <= 0) return -1;
  // On 576 dots, 48 characters need 48 * 12 = 576 and get font A; 64 fit only at 9 dots each, in
  // font B.
  if (line_chars * escpos::CellWidth(0) <= paper_dots) return 0;
  if (line_chars * escpos::CellWidth(1) <= paper_dots) return 1;
  return -1;
}

}  // namespace opos

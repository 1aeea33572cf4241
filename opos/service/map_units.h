// SPDX-License-Identifier: Apache-2.0
// MapMode: the unit of sizes and feeds, converted to and from printer dots (203 per inch).
#pragma once

#include "opos/opos_codes.h"

namespace opos {

constexpr int kDotsPerInch = 203;

class MapUnits {
 public:
  // False for a mode other than PTR_MM_DOTS, _TWIPS, _ENGLISH, _METRIC.
  static bool Valid(Long mode) { return mode >= PTR_MM_DOTS && mode <= PTR_MM_METRIC; }

  Long mode() const { return mode_; }
  void set_mode(Long mode) { mode_ = mode; }
  // Rounded to the nearest whole dot / unit.
  int ToDots(Long units) const;
  Long FromDots(int dots) const;

 private:
  long long PerInch() const;
  Long mode_ = PTR_MM_DOTS;
};

}  // namespace opos

// SPDX-License-Identifier: Apache-2.0
#include "opos/service/map_units.h"

namespace opos {
namespace {

// Converts between map mode units and dots in whole numbers, halves rounding away from zero: 1000
// metric units give (203000 + 1270) / 2540 = 80 dots, and 80 dots give back 1001 units.
long long RoundedDivide(long long a, long long b) {
  return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

}  // namespace

long long MapUnits::PerInch() const {
  switch (mode_) {
    case PTR_MM_TWIPS: return 1440;
    case PTR_MM_ENGLISH: return 1000;
    case PTR_MM_METRIC: return 2540;
    default: return kDotsPerInch;
  }
}

int MapUnits::ToDots(Long units) const {
  return static_cast<int>(RoundedDivide(static_cast<long long>(units) * kDotsPerInch, PerInch()));
}

Long MapUnits::FromDots(int dots) const {
  return static_cast<Long>(RoundedDivide(static_cast<long long>(dots) * PerInch(), kDotsPerInch));
}

}  // namespace opos

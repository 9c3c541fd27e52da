// The clock of the update check and its settings, as an interface so that a
// test can set the date.
#pragma once

#include "app/registry.h"

namespace gridport {

class TClock {
 public:
  virtual ~TClock() = default;
  // Local date and time as the registry holds it: days since 30 December
  // 1899, the time of day as the fraction.
  virtual double Now() = 0;
};

class TSystemClock : public TClock {
 public:
  double Now() override { return NowAsDateTime(); }
};

}  // namespace gridport

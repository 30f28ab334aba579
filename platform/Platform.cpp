#include "Platform.h"

namespace {
Platform* current = nullptr;
}  // namespace

Platform& platform() {
  // A program sets its ports in main before any window loads; until then every port is missing.
  static Platform none;
  return current ? *current : none;
}

void setPlatform(Platform* p) { current = p; }

#include "platform/caller_settings.h"

namespace pc {

CallerSettings& caller_settings() {
  static CallerSettings settings;
  return settings;
}

}  // namespace pc

#include "platform/caller_settings.h"

namespace pc {

CallerSettings the_caller_settings;

}  // namespace pc

// What a VT caller is sent around the door's window, as the tests expect it byte for
// byte: scrolling confined to rows 1-23 with the cursor kept (the door's first output to
// such a caller), and scrolling over the whole screen again (at every end).
#pragma once

#include <string>

namespace e2e {

inline const std::string kConfine =
    "\x1B"
    "7\x1B[1;23r\x1B"
    "8";
inline const std::string kFree =
    "\x1B"
    "7\x1B[r\x1B"
    "8";

}  // namespace e2e

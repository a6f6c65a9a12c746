// Text files that failed, with their errors left untaken: what a reader that forgets to
// test a status leaves behind. Tests run a door step after them to show that the error of
// one file never reaches another.
#pragma once

#include <string>

// Fails in dir (a host directory) an open of a missing file (2), a number field that is
// not a number (106), a line read of a file that is not open (104) and a close of a file
// never opened (103), taking none of the statuses. True when each failed so.
bool leave_failed_text_files(const std::string& dir);

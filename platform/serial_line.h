// The host line behind a virtual UART (the serial work defines it fully).
#pragma once

namespace pc {

class SerialLine {
 public:
  virtual ~SerialLine() = default;
};

}  // namespace pc

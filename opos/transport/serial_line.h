// SPDX-License-Identifier: Apache-2.0
// Setting up a tty as the printer's serial line: the rate and parity positions of the device entry,
// 8 data bits, 1 stop bit, raw bytes both ways.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

namespace opos::transport {

enum class Parity { None, Even, Odd };

struct SerialLine {
  int baud = 9600;  // bits per second
  Parity parity = Parity::None;
};

// The line of the entry's "BaudRate" and "Parity" positions (rate list 1200 … 115200, parity list
// NONE, EVEN, ODD); nothing when a position lies outside its list.
std::optional<SerialLine> SerialLineFromPositions(int baud_position, int parity_position);

// The termios speed constant of a rate of the list, or B0.
speed_t SpeedOf(int baud);

// The terminal settings of the line, made from the tty's current ones: raw bytes both ways, the
// rate, 8 data bits, 1 stop bit, the parity (generated and checked), no flow control.
termios SerialTermios(const termios& current, const SerialLine& line);

// Puts the open tty fd into those settings; false with errno set on failure.
bool ConfigureSerialLine(int fd, const SerialLine& line);

}  // namespace opos::transport

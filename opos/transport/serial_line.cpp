// SPDX-License-Identifier: Apache-2.0
#include "opos/transport/serial_line.h"

#include <cerrno>
#include <iterator>

namespace opos::transport {
namespace {

constexpr int kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr Parity kParities[] = {Parity::None, Parity::Even, Parity::Odd};

}  // namespace

std::optional<SerialLine> SerialLineFromPositions(int baud_position, int parity_position) {
  if (baud_position < 0 || baud_position >= static_cast<int>(std::size(kRates)))
    return std::nullopt;
  if (parity_position < 0 || parity_position >= static_cast<int>(std::size(kParities)))
    return std::nullopt;
  return SerialLine{kRates[baud_position], kParities[parity_position]};
}

speed_t SpeedOf(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

termios SerialTermios(const termios& current, const SerialLine& line) {
  termios t = current;
  ::cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  if (line.parity != Parity::None) t.c_cflag |= PARENB;
  if (line.parity == Parity::Odd) t.c_cflag |= PARODD;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  if (line.parity != Parity::None) t.c_iflag |= INPCK;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, SpeedOf(line.baud));
  ::cfsetospeed(&t, SpeedOf(line.baud));
  return t;
}

bool ConfigureSerialLine(int fd, const SerialLine& line) {
  if (SpeedOf(line.baud) == B0) {
    errno = EINVAL;
    return false;
  }
  termios current{};
  if (::tcgetattr(fd, &current) != 0) return false;
  const termios t = SerialTermios(current, line);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
  // Stale input goes; output stays: another device on the same line (a printer and the drawer on its
  // connector) may have bytes on their way still.
  ::tcflush(fd, TCIFLUSH);
  return true;
}

}  // namespace opos::transport

// series_check: decides whether the controller belongs to the 4000 or the
// 5000 series, from the DIP switch of the backplane and the name reply of a
// remote module on the RS-485 port.
#pragma once

namespace series_check {

// The series digit, 4 or 5: 5 when the reply begins with the second
// series' name reply "!026230", or when the DIP switch reads 0 or 255.
int series_of(const char *reply, int dip);

// The whole tool: prints its lines and returns the exit status (the series
// digit, 255 when the backplane device cannot be opened, 0 when a command
// cannot be started).
int run();

} // namespace series_check

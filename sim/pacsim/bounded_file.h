// Reading a file that a scenario names (or the scenario itself): only a
// regular file, and only up to a bound, so that a name like "/dev/zero" or a
// FIFO cannot make pacsim read for ever or wait for ever.
#pragma once

#include <cstddef>
#include <string>

namespace pacsim {

// Reads the regular file `path` of at most `max_bytes` into `text`. On
// failure returns false with the reason in `why` ("not a regular file",
// "larger than 1048576 bytes", or the system's error text).
bool read_bounded_file(const std::string &path, size_t max_bytes, std::string &text,
                       std::string &why);

} // namespace pacsim

// The I2C EEPROM driver's bus transfers, kept out of the public interface.
#pragma once

#include "slotio.h"

namespace slotio {

// One SMBus transfer each: send-byte of `byte`; write-byte-data with
// bytes[0] as command and bytes[1] as data; write-word-data with bytes[0]
// as command and the word bytes[1] | bytes[2] << 8 (so the bus carries the
// three bytes in order). A failure is named on standard error ("Error
// i2c_write_1b: <reason>"); every transfer is followed by a 10 microsecond
// pause. The transfer's result: 0, or negative with errno set.
int i2c_write_1b(EepromHandle *handle, unsigned char byte);
int i2c_write_2b(EepromHandle *handle, const unsigned char *bytes);
int i2c_write_3b(EepromHandle *handle, const unsigned char *bytes);

} // namespace slotio

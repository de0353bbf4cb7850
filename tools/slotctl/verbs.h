// The verbs of slotctl, one family per file. Each opens the slots it needs
// (and closes them on every path), prints through the report, and returns
// 0 or throws UsageError (status 2) or DeviceError (status 1).
#pragma once

#include "command_line.h"
#include "report.h"

namespace slotctl {

int info_verb(const Args &args, const Report &report);  // board_verbs.cpp
int list_verb(const Args &args, const Report &report);  // board_verbs.cpp
int led_verb(const Args &args, const Report &report);   // board_verbs.cpp
int get_verb(const Args &args, const Report &report);   // register_verbs.cpp
int set_verb(const Args &args, const Report &report);   // register_verbs.cpp
int dump_verb(const Args &args, const Report &report);  // register_verbs.cpp
int do_verb(const Args &args, const Report &report);    // digital_verbs.cpp
int di_verb(const Args &args, const Report &report);    // digital_verbs.cpp
int ai_verb(const Args &args, const Report &report);    // analog_verbs.cpp
int enc_verb(const Args &args, const Report &report);   // encoder_verbs.cpp
int watch_verb(const Args &args, const Report &report); // watch_verb.cpp

} // namespace slotctl

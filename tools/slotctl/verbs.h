// The verbs of slotctl, one family per file, each defined beside its code.
// A verb opens the slots it needs (and closes them on every path), prints
// through the report, and returns 0 or throws UsageError (status 2) or
// DeviceError (status 1).
#pragma once

#include "verb.h"

namespace slotctl {

extern const Verb info_verb;  // board_verbs.cpp
extern const Verb list_verb;  // board_verbs.cpp
extern const Verb get_verb;   // register_verbs.cpp
extern const Verb set_verb;   // register_verbs.cpp
extern const Verb dump_verb;  // register_verbs.cpp
extern const Verb do_verb;    // digital_verbs.cpp
extern const Verb di_verb;    // digital_verbs.cpp
extern const Verb ai_verb;    // analog_verbs.cpp
extern const Verb enc_verb;   // encoder_verbs.cpp
extern const Verb led_verb;   // board_verbs.cpp
extern const Verb watch_verb; // watch_verb.cpp

// Every verb, in the order slotctl's help lists them.
inline const Verb *const verbs[] = {&info_verb, &list_verb, &get_verb,  &set_verb,
                                    &dump_verb, &do_verb,   &di_verb,   &ai_verb,
                                    &enc_verb,  &led_verb,  &watch_verb};

} // namespace slotctl

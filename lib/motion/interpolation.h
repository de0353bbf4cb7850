// Internal helpers shared by the line, circle and arc cores.
#pragma once

#include "motion/motion_state.h"

#include <cstdint>

namespace slotio::motion {

// |v| without overflow, also for the most negative value.
uint64_t magnitude64(int64_t v);

// Whether a coordinate or radius lies within what a path accepts.
bool fits_path(int64_t v);

// Whether the speed profile can make progress: a constant segment length
// above 0, or a top speed and an acceleration step above 0. A card number
// outside the table never runs.
bool profile_can_run(uint8_t card_no, uint32_t top_speed, uint32_t speed, uint8_t const_speed);

// The next segment length from the profile the path asked for. Constant
// segments are kept within what one segment frame can carry.
void next_segment_length(uint8_t card_no, uint32_t speed, uint8_t const_speed);

// The path whose set-up a core accepted, as the core was called for it
// (fields the core does not take are 0). Its run passes serve only this
// path: a core called for another path, or with none set up, does nothing.
extern PendingInterpolation running_path;
bool owns_run(const PendingInterpolation &path);

// Common end of an accepted set-up pass, and of a run pass (which forgets
// the path when it has ended).
void start_run(const PendingInterpolation &path);
unsigned char end_pass();

// A position on the ideal path as whole pulses, truncated toward zero. The
// points of an accepted path lie far inside the clamp, which only keeps the
// conversion defined.
int64_t whole_pulses(double v);

// Sends one segment of a path. A segment longer than one frame carries on
// an axis goes out as the fewest frames that each carry at most 2047 pulses,
// the steps spread evenly so that they add up exactly; `fifo_full` tells
// whether any of them found the FIFO full. False when a frame was abandoned.
bool send_path_segment(uint8_t card_no, int64_t seg_x, int64_t seg_y);

void reset_circle_arc();

// Replaces the pending path with a new one and sets it up. The line keeps
// the arc's radius and direction fields as they were; the circle the radius.
void request_path(uint8_t kind, uint8_t card_no, int64_t x, int64_t y, uint32_t speed,
                  uint8_t const_speed, int64_t r, uint8_t dir);

} // namespace slotio::motion

// The one place that prints what slotctl found: each record as a line of
// text, or with --json as one flat JSON object per line. Every line is
// flushed at once, so that a script reading a pipe sees each as it comes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace slotctl {

using Record = nlohmann::ordered_json;

class Report {
  public:
    explicit Report(bool json) : json_(json) {}
    bool json() const { return json_; }

    // Prints `text` (a line, or several, without the last '\n'), or the
    // record as one JSON object on a line of its own.
    void emit(const std::string &text, const Record &record) const;

  private:
    bool json_;
};

} // namespace slotctl

// Motion modules: the FIFO, the time of a segment and a FIFO that never
// reports ready; their path as SVG.
#include "sim/kinds/command_words.h"
#include "sim/kinds/module_kind.h"
#include "sim/kinds/motion/motion_module.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

namespace pacsim {
namespace {

// Each field stays empty until read_key sees its key, and apply then changes only the settings
// whose fields are set, leaving the module's own defaults for the rest.
struct MotionConfig {
    std::optional<uint32_t> fifo_depth;     // bytes
    std::optional<int64_t> segment_time_us; // one interpolation segment
    std::optional<bool> never_ready;        // a FIFO that never reports ready
};

class MotionKind : public ModuleKind {
  public:
    std::string_view noun() const override { return "a motion module"; }
    std::vector<std::string_view> keys() const override
    {
        return {"fifo_depth", "segment_time_us", "never_ready"};
    }
    bool holds(const Device &device) const override
    {
        // A dynamic_cast to a pointer yields null for any other device, which converts to false.
        return dynamic_cast<const MotionModule *>(&device);
    }
    std::any new_config() const override { return MotionConfig{}; }

    void read_key(const ScenarioReader &r, std::string_view key, const toml::node &node,
                  const std::string &full, std::any &config) const override
    {
        auto &c = std::any_cast<MotionConfig &>(config);
        // Any key other than the first two is read as never_ready, so this relies on the key being
        // one of those listed by keys().
        if (key == "fifo_depth")
            c.fifo_depth = static_cast<uint32_t>(r.integer(node, full, 14, 65536));
        else if (key == "segment_time_us")
            c.segment_time_us = r.integer(node, full, 0, 10'000'000);
        else
            c.never_ready = r.boolean(node, full);
    }

    void apply(const std::any &config, Device &device) const override
    {
        const auto &c = std::any_cast<const MotionConfig &>(config);
        // The reference cast throws std::bad_cast if the device is not a MotionModule.
        auto &motion = dynamic_cast<MotionModule &>(device);
        if (c.fifo_depth)
            motion.set_fifo_depth(*c.fifo_depth);
        if (c.segment_time_us)
            motion.set_segment_time_us(*c.segment_time_us);
        if (c.never_ready)
            motion.set_never_ready(*c.never_ready);
    }

    // "svg SLOT FILE": the file name is the rest of the line, spaces and all.
    bool set(Controller &controller, const std::vector<std::string> &words,
             std::string_view command, std::string &answer, bool &ok) const override
    {
        // Returning false leaves the command to be handled elsewhere; returning true means this
        // kind consumed it, whatever the answer says.
        if (words.empty() || words[0] != "svg")
            return false;
        // ok keeps whatever value the caller gave it unless write_svg succeeds.
        answer = write_svg(controller, words, std::string(after_words(command, 2)), ok);
        return true;
    }

    std::string show(const Device &device) const override
    {
        const auto &m = dynamic_cast<const MotionModule &>(device);
        const Point p = m.position();
        // Reading the counters first reports and counts any pending run of stray bytes, so this
        // display can add a rejection and a log line.
        const MotionCounters c = m.counters();
        char buf[128];
        std::snprintf(buf, sizeof buf,
                      " position (%" PRId64 ", %" PRId64 "), %" PRIu64 " segment%s, %" PRIu64
                      " frame%s rejected",
                      p.x, p.y, c.segments, c.segments == 1 ? "" : "s", c.rejected,
                      c.rejected == 1 ? "" : "s");
        return buf;
    }

  private:
    static std::string write_svg(Controller &controller, const std::vector<std::string> &words,
                                 const std::string &file, bool &ok)
    {
        int slot = 0;
        // A slot word and at least one file word must follow svg before words[1] is read.
        if (words.size() < 3)
            return "usage: svg SLOT FILE";
        if (!module_slot(words[1], slot))
            return "module slots are 1 to 8: " + words[1];
        const auto *m = dynamic_cast<const MotionModule *>(&controller.device(slot));
        if (!m)
            return "slot " + words[1] + " holds no motion module";
        // Truncation replaces any existing file; binary mode writes the newlines unchanged.
        std::ofstream svg(file, std::ios::binary | std::ios::trunc);
        if (svg)
            svg << m->svg();
        // Flushing surfaces a failed write here rather than at destruction, where it would go
        // unseen; the message carries the text for whatever errno holds then.
        if (!svg || !svg.flush())
            return "cannot write " + file + ": " + std::strerror(errno);
        ok = true;
        return "slot " + words[1] + ": " + path_caption(m->position(), m->counters().segments) +
               "\n";
    }
};

} // namespace

const ModuleKind &motion_kind()
{
    // A function-local static, built on the first call and returned as the same object on every
    // later call.
    static const MotionKind kind;
    return kind;
}

} // namespace pacsim

// A kind of module in slots 1 to 8 (digital, analog, encoder, motion, test
// fixture), as pacsim sees it outside the model: the scenario keys it reads,
// the `pacsim set` words it answers and the part of the `show` line it prints.
// The kinds are listed once, in kinds.def.
#pragma once

#include "sim/model/controller.h"
#include "sim/model/device.h"
#include "sim/pacsim/scenario_reader.h"

#include <any>
#include <string>
#include <string_view>
#include <vector>

namespace pacsim {

// A `pacsim set` form a kind answers, as the command line takes it: SLOT,
// the word, then `values` more words ("SLOT count AXIS VALUE").
struct SetForm {
    std::string_view word;
    size_t values;
    std::string_view form; // "SLOT count AXIS VALUE"
    std::string_view help; // one line for `pacsim help set`
};

class ModuleKind {
  public:
    virtual ~ModuleKind() = default;

    // What a key of this kind says the slot's module is not: "a motion module".
    virtual std::string_view noun() const = 0;

    // The keys of a [slot.N] table that are this kind's.
    virtual std::vector<std::string_view> keys() const = 0;

    // Whether `device` is a module of this kind.
    virtual bool holds(const Device &device) const = 0;

    // The kind's scenario values, all defaults.
    virtual std::any new_config() const = 0;

    // Reads the value of one of keys() into `config` (one of new_config()'s),
    // before the slot's module is known; `full` is the key as messages name it.
    virtual void read_key(const ScenarioReader &r, std::string_view key, const toml::node &node,
                          const std::string &full, std::any &config) const = 0;

    // Refuses the keys of the slot table `t` that `model`, the slot's module,
    // cannot take, where this kind says more than "not a motion module";
    // made before each key is checked against the kinds that hold it.
    virtual void check(const ScenarioReader &, const toml::table &, const std::string &,
                       const Device &) const
    {
    }

    // Puts the values read into `device`, a module of this kind.
    virtual void apply(const std::any &config, Device &device) const = 0;

    // Carries out a `pacsim set` command whose first word is this kind's:
    // false when it is not. `answer` is what to print, or the error when `ok`
    // is false; `command` is the whole line, for a word taking the rest of it.
    virtual bool set(Controller &, const std::vector<std::string> &, std::string_view,
                     std::string &, bool &) const
    {
        return false;
    }

    // The forms of `pacsim set` that set() answers, as the command line
    // takes them; pacsim's command line lists and checks them.
    virtual std::vector<SetForm> set_forms() const { return {}; }

    // The rest of the module's `show` line (and lines of its own, if any).
    virtual std::string show(const Device &device) const = 0;
};

// Every kind, in one list.
const std::vector<const ModuleKind *> &module_kinds();

} // namespace pacsim

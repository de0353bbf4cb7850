// What the programs of verbs (slotctl, pacsim) do alike on their command
// lines, on CLI11: the top level with its help and version flags, one verb
// required and the verbs listed under VERB, the verb `help [VERB]`, help and
// version printed on standard output with status 0. How a program words a
// wrong command line (one line on standard error, status 2) stays its own:
// it passes its complaint in.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace command_line {

// Prints WHAT, a complaint about the command line, and returns the status to
// end with.
using Complain = std::function<int(const std::string &what)>;

// The words of a program's top level.
struct Program {
    const char *name;         // "slotctl"
    const char *description;  // the first line of its help
    const char *help_flag;    // what -h, --help is for
    std::string version;      // what --version prints: "slotctl 0.8.12"
    const char *version_flag; // what --version is for
    std::size_t column_width; // where the descriptions in its help begin
};

class VerbCommandLine {
  public:
    explicit VerbCommandLine(const Program &program, std::shared_ptr<CLI::Formatter> formatter =
                                                         std::make_shared<CLI::Formatter>());

    CLI::App &top() { return app_; }

    // Adds a verb, listed among the verbs in the program's help.
    CLI::App &add_verb(const std::string &name, const std::string &summary,
                       const std::string &footer);

    // Adds the verb `help [VERB]`, its VERB described as `verb_text`. It tells
    // of the verbs added before it, and of itself when `of_itself`.
    void add_help_verb(const std::string &verb_text, bool of_itself);

    // Whether `word` names a verb, help too.
    bool is_verb(const std::string &word) const;

    // "missing verb (info, list or help)": the complaint about a command line
    // with no verb.
    std::string missing_verb() const;

    // Reads the command line. Returns -1 when it names a verb to carry out
    // (chosen()); else the status to end with: 0 after printing the help asked
    // for or the version, or what `complain` returns for a command line that
    // CLI11 refuses or a help of an unknown verb (`help_complain`).
    int parse(int argc, const char *const *argv, const Complain &complain,
              const Complain &help_complain);

    // The verb the command line names, after parse() returned -1.
    CLI::App &chosen();

  private:
    CLI::App app_;
    std::shared_ptr<CLI::Formatter> formatter_;
    std::vector<CLI::App *> verbs_;
    CLI::App *help_ = nullptr;
    std::string help_of_;
    bool help_of_itself_ = false;
};

// `words` as a list in a sentence: "a, b or c".
std::string word_list(const std::vector<std::string> &words);

// `text` on one line: the line ends at its end dropped, those inside it
// turned to spaces.
std::string one_line(std::string text);

} // namespace command_line

/*
 * Wraps a CLI11 App as a program of verbs. The constructor sets the top level's formatter, flags
 * and one required subcommand, and add_verb and add_help_verb register the subcommands. parse runs
 * CLI11, then either leaves the chosen verb to the caller by returning -1 or prints the help
 * itself. chosen() is meaningful only after parse returned -1.
 */
#include "verb_command_line.h"

#include <algorithm>
#include <cstdio>

namespace command_line {

VerbCommandLine::VerbCommandLine(const Program &program, std::shared_ptr<CLI::Formatter> formatter)
    : app_(program.description, program.name), formatter_(std::move(formatter))
{
    // Renames CLI11's SUBCOMMAND label, so usage and help say VERB.
    formatter_->label("SUBCOMMAND", "VERB");
    formatter_->column_width(program.column_width);
    app_.formatter(formatter_);
    app_.set_help_flag("-h,--help", program.help_flag);
    app_.set_version_flag("--version", program.version, program.version_flag);
    // Exactly one verb is allowed; a command line with none or with two is a ParseError handed to
    // complain.
    app_.require_subcommand(1);
}

CLI::App &VerbCommandLine::add_verb(const std::string &name, const std::string &summary,
                                    const std::string &footer)
{
    CLI::App *verb = app_.add_subcommand(name, summary);
    verb->group("Verbs");
    verb->footer(footer);
    // Kept so that is_verb, missing_verb and help VERB can find the verb by name.
    verbs_.push_back(verb);
    return *verb;
}

void VerbCommandLine::add_help_verb(const std::string &verb_text, bool of_itself)
{
    help_ = app_.add_subcommand("help", "print the help of VERB, or this help");
    // An empty type name keeps CLI11 from printing a type after VERB in the help.
    help_->add_option("VERB", help_of_, verb_text)->type_name("");
    help_->group("Verbs");
    help_of_itself_ = of_itself;
}

bool VerbCommandLine::is_verb(const std::string &word) const
{
    // "help" counts as a verb even when add_help_verb was never called.
    return word == "help" || std::any_of(verbs_.begin(), verbs_.end(),
                                         [&word](CLI::App *v) { return v->get_name() == word; });
}

std::string VerbCommandLine::missing_verb() const
{
    std::vector<std::string> names;
    for (const CLI::App *v : verbs_)
        names.push_back(v->get_name());
    // With verbs info and list this gives "missing verb (info, list or help)".
    names.push_back("help");
    return "missing verb (" + word_list(names) + ")";
}

int VerbCommandLine::parse(int argc, const char *const *argv, const Complain &complain,
                           const Complain &help_complain)
{
    try {
        app_.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::fputs(app_.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion &e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError &e) {
        return complain(e.what());
    }
    // Any verb but help is carried out by the caller. Without add_help_verb, help_ is null and
    // every verb returns -1 here.
    if (&chosen() != help_)
        return -1;
    if (help_of_.empty()) {
        // The program's own help, not that of the verb help.
        std::fputs(
            formatter_->make_help(&app_, app_.get_name(), CLI::AppFormatMode::Normal).c_str(),
            stdout);
        return 0;
    }
    // "help help" is answered only when of_itself was set; otherwise it falls through to the
    // unknown-verb complaint.
    const auto of = std::find_if(verbs_.begin(), verbs_.end(),
                                 [this](CLI::App *v) { return v->get_name() == help_of_; });
    if (of != verbs_.end())
        std::fputs((*of)->help(app_.get_name()).c_str(), stdout);
    else if (help_of_itself_ && help_of_ == "help")
        std::fputs(help_->help(app_.get_name()).c_str(), stdout);
    else
        return help_complain("unknown verb: " + help_of_);
    return 0;
}

// Valid only after a successful parse, which leaves exactly one subcommand.
CLI::App &VerbCommandLine::chosen() { return *app_.get_subcommands().front(); }

std::string word_list(const std::vector<std::string> &words)
{
    std::string list;
    // {"a","b","c"} gives "a" + ", b" + " or c" = "a, b or c". One word gives just that word, and
    // no words give "".
    for (size_t i = 0; i < words.size(); ++i)
        list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return list;
}

std::string one_line(std::string text)
{
    // Trailing newlines are dropped before inner ones become spaces, so "x\ny\n\n" gives "x y" and
    // not "x y  ".
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

} // namespace command_line

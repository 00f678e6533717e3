/*
 * Turns the words of the command line into an Arguments value, reading from left to right.
 * parse_arguments looks each option up through find_option; the arity in the matching rule decides
 * whether a value comes from the same word, from the next one or not at all, and store puts it in
 * its field. The first malformed option ends the parse with an error text.
 * choose_project_operation works on the finished Arguments and picks one operation from them.
 */
#include "cli/arguments.h"

#include <cstring>

namespace brontel::cli {
namespace {

enum class Arity { kNone, kOne, kOptional };

struct OptionRule {
  const char* short_name;  // "" when none
  const char* long_name;   // "" when none
  Arity arity;
};

// The order here is the order of the help screen and of the error texts.
constexpr OptionRule kOptions[] = {
    {"-h", "--help", Arity::kNone},     {"-v", "--version", Arity::kNone},
    {"-c", "--config", Arity::kOne},    {"-f", "--file", Arity::kOne},
    {"-d", "", Arity::kOptional},       {"", "--init", Arity::kOne},
    {"", "--save", Arity::kOne},        {"", "--start", Arity::kOne},
    {"", "--stop", Arity::kOne},        {"", "--delete", Arity::kOne},
    {"", "--status", Arity::kOne},      {"", "--list", Arity::kNone},
    {"", "--eval", Arity::kOne},
};

// Leaves out the slash when one name is empty: "-c/--config", but plain "-d" or "--init".
std::string display_name(const OptionRule& option) {
  std::string s = option.short_name;
  if (*option.long_name) s += (s.empty() ? "" : "/") + std::string(option.long_name);
  return s;
}

// A word that would be read as an option rather than as a value.
bool looks_like_option(const std::string& word) {
  // Digits and dots after the dash make a value, so "-5" and "-1.5" can follow an option while
  // "-x" and "--" cannot. A lone "-" counts as a value too.
  if (word.size() < 2 || word[0] != '-') return false;
  bool negative_number = true;
  for (size_t i = 1; i < word.size(); ++i)
    if (!(isdigit(static_cast<unsigned char>(word[i])) || word[i] == '.')) negative_number = false;
  return !negative_number;
}

// Finds the option a word names, allowing unambiguous long prefixes.
// Returns nullptr for unknown words; sets `ambiguous` when a prefix fits many.
const OptionRule* find_option(const std::string& name, bool& ambiguous) {
  ambiguous = false;
  // Exact names are tried over the whole table before any prefix, so a full name is never
  // ambiguous.
  for (const auto& option : kOptions)
    if (name == option.short_name || name == option.long_name) return &option;
  // A bare "--" would be a prefix of each long name, so at least one more character is required.
  if (name.rfind("--", 0) != 0 || name.size() < 3) return nullptr;
  const OptionRule* found = nullptr;
  for (const auto& option : kOptions) {
    // "--star" fits only --start, while "--sta" fits both --start and --status and is ambiguous.
    if (*option.long_name && std::strncmp(option.long_name, name.c_str(), name.size()) == 0) {
      if (found) {
        ambiguous = true;
        return nullptr;
      }
      found = &option;
    }
  }
  return found;
}

void store(Arguments& args, const OptionRule& option, const std::string& value) {
  // The long name is the key where there is one, so "-c" and "--config" reach the same branch;
  // "-d" has only its short name.
  const std::string name = *option.long_name ? option.long_name : option.short_name;
  if (name == "--help") args.help = true;
  else if (name == "--version") args.version = true;
  else if (name == "--config") args.config = value;
  else if (name == "--file") args.file = value;
  else if (name == "-d") args.project = value;
  else if (name == "--init") args.init = value;
  else if (name == "--save") args.save = value;
  else if (name == "--start") args.start = value;
  else if (name == "--stop") args.stop = value;
  else if (name == "--delete") args.remove = value;
  else if (name == "--status") args.status = value;
  else if (name == "--list") args.list = true;
  else if (name == "--eval") args.eval_lines.push_back(value);
}

// Adds what a parse of further clustered flags found.
void merge_flags(Arguments& into, const Arguments& from) {
  into.help |= from.help;
  into.version |= from.version;
  into.list |= from.list;
  // Only values that are set are copied, so a cluster without "-c" keeps a config read earlier.
  for (auto [target, source] : {std::pair{&into.config, &from.config}, {&into.file, &from.file},
                                {&into.project, &from.project}})
    if (source->has_value()) *target = *source;
}

}  // namespace

ParseResult parse_arguments(const std::vector<std::string>& argv) {
  ParseResult result;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& word = argv[i];
    if (word == "--") break;
    if (word.size() < 2 || word[0] != '-') continue;  // a stray positional: ignored

    std::string name = word;
    std::optional<std::string> attached;  // "--opt=value" or "-cVALUE"
    if (word.rfind("--", 0) == 0) {
      if (auto eq = word.find('='); eq != std::string::npos) {
        name = word.substr(0, eq);
        attached = word.substr(eq + 1);
      }
    } else if (word.size() > 2) {
      name = word.substr(0, 2);
      attached = word.substr(2);
      // "-c=x" and "-cx" both give "x". The word is longer than two characters here, so front()
      // has a character to read.
      if (attached->front() == '=') attached->erase(0, 1);
    }

    bool ambiguous = false;
    const OptionRule* option = find_option(name, ambiguous);
    if (ambiguous) {
      result.error = "ambiguous option: " + name;
      return result;
    }
    if (!option) continue;  // unknown options are ignored

    switch (option->arity) {
      case Arity::kNone:
        if (attached && word[1] != '-') {
          // "-vh": a cluster of flags, read one after the other.
          store(result.args, *option, "");
          // The rest of the cluster is parsed as a command line of one word: "-vcFOO" sets
          // version, then config to "FOO". "-vc FOO" is an error, because the inner parse cannot
          // see the next word.
          auto rest = parse_arguments({"-" + *attached});
          if (!rest.error.empty()) return rest;
          merge_flags(result.args, rest.args);
          break;
        }
        if (attached) {
          result.error = "argument " + display_name(*option) + ": ignored explicit argument '" + *attached + "'";
          return result;
        }
        store(result.args, *option, "");
        break;
      case Arity::kOne:
        if (attached) {
          store(result.args, *option, *attached);
        } else if (i + 1 < argv.size() && !looks_like_option(argv[i + 1])) {
          // Advancing i consumes the value, so the loop does not read it again as a word of its
          // own.
          store(result.args, *option, argv[++i]);
        } else {
          result.error = "argument " + display_name(*option) + ": expected one argument";
          return result;
        }
        break;
      case Arity::kOptional:
        // A bare -d stores "", which differs from no -d at all. In "-d --init DIR" the next word
        // is an option, so project becomes "" and init gets DIR.
        if (attached) store(result.args, *option, *attached);
        else if (i + 1 < argv.size() && !looks_like_option(argv[i + 1])) store(result.args, *option, argv[++i]);
        else store(result.args, *option, "");
        break;
    }
  }
  // The lines of --eval are the whole run: a script or a project beside them is a mistake.
  const Arguments& args = result.args;
  // A bare -d counts here too, since its empty value is still set. Help, version and --config may
  // stand beside --eval.
  if (!args.eval_lines.empty() && (args.file || args.project || args.init || args.save || args.start || args.stop ||
                                   args.remove || args.status || args.list)) {
    result.error = "argument --eval: not allowed with -f/--file, -d or a project operation";
  }
  return result;
}

ProjectOperation choose_project_operation(const Arguments& args) {
  // The order of this table decides, not the order on the command line: "--start a --init b" gives
  // init with "b".
  const std::pair<const char*, const std::optional<std::string>*> with_directory[] = {
      {"init", &args.init},   {"save", &args.save},     {"start", &args.start},
      {"stop", &args.stop},   {"delete", &args.remove}, {"status", &args.status},
  };
  for (const auto& [name, value] : with_directory)
    if (value->has_value()) return {name, **value};
  if (args.list) return {"list", ""};
  // A bare -d selects nothing by itself and falls through to the empty operation.
  if (args.project && !args.project->empty()) return {"start", *args.project};
  return {"", ""};
}

}  // namespace brontel::cli

/*
 * Collects help entries for classes, methods and commands, and prints them as tables through the
 * logger. Registration strips a leading bracket of contexts from each description, then files the
 * entry in the class list, under its owning class or under a command context. show_help reduces
 * its topic to one word, chooses among those three stores by it, and prints a header and a rule
 * before the rows. The stores are filled and read through one shared instance from
 * help_registry(), and a table shows only what was registered before the call.
 */
#include "core/help_registry.h"

#include <cctype>

#include "core/console.h"
#include "core/logger.h"
#include "core/text.h"

namespace brontel {
namespace {

const std::string kRule(120, '-');

// An enumeration's description lists its values.
std::string describe_enum(const std::string& desc, const std::vector<std::string>& members) {
  std::string names;
  for (const auto& member : members) {
    // The members are all the attribute names of the class, so those like __module__ are dropped
    // to leave the values.
    if (member.rfind("__", 0) == 0) continue;
    if (!names.empty()) names += ", ";
    names += member;
  }
  return pad(desc + ", valid value is: ", 45) + "`" + names + "`";
}

// "[a,b]text": the contexts a and b, and the text after the bracket.
std::vector<std::string> take_contexts(std::string& desc) {
  if (desc.empty() || desc[0] != '[') return {};
  const auto close = desc.find(']');
  // An unclosed bracket leaves the text whole, with no contexts.
  if (close == std::string::npos) return {};
  auto contexts = split(desc.substr(1, close - 1), ",");
  // Changes the caller's string, after the contexts are read from it: "[job,api]stop" gives job
  // and api and leaves "stop".
  desc = desc.substr(close + 1);
  return contexts;
}

void log3(const std::string& a, const std::string& b, const std::string& c, const char* ca, const char* cb,
          const char* cc) {
  // The placeholders count the texts only; ca, cb and cc follow as extra values, one per text in
  // the same order.
  logger().log({LogValue::of("{} {} {}"), LogValue::of(a), LogValue::of(b), LogValue::of(c), LogValue::of(ca),
                LogValue::of(cb), LogValue::of(cc)},
               {});
}

void log2(const char* format, const std::string& a, const std::string& b, const char* ca, const char* cb) {
  logger().log({LogValue::of(format), LogValue::of(a), LogValue::of(b), LogValue::of(ca), LogValue::of(cb)}, {});
}

void notice(const std::string& format, const std::vector<std::string>& values) {
  std::vector<LogValue> args{LogValue::of(format)};
  for (const auto& v : values) args.push_back(LogValue::of(v));
  logger().emit(LogLevel::kNotice, args, {}, true);
}

}  // namespace

void HelpRegistry::register_class(const std::string& name, const std::string& desc,
                                  const std::vector<std::string>& members, std::optional<std::string> args,
                                  std::optional<std::string> res) {
  std::string text = desc;
  // Done before the bracket is cut; the description is kept in front of the values, so show_table
  // can still find the word Enum in it.
  if (text.find("Enum") != std::string::npos) text = describe_enum(text, members);
  // Called only to cut the bracket: classes are not grouped by context.
  take_contexts(text);
  classes_.push_back({name, text, std::move(args), std::move(res)});
}

// A linear search keeps contexts in the order they were first registered. The reference lasts only
// until another new context is added, which may move the vector.
std::vector<Help>& HelpRegistry::commands_for(const std::string& context) {
  for (auto& [name, entries] : commands_)
    if (name == context) return entries;
  return commands_.emplace_back(context, std::vector<Help>{}).second;
}

void HelpRegistry::register_function(const std::string& qualified_name, const std::string& name,
                                     const std::string& desc, std::optional<std::string> args,
                                     std::optional<std::string> res) {
  std::string text = desc;
  const auto contexts = take_contexts(text);
  // Without a dot, find gives npos and the whole name is the owner, so a plain function starting
  // with a capital is filed under methods_ too.
  const std::string owner = qualified_name.substr(0, qualified_name.find('.'));
  if (!owner.empty() && std::isupper(static_cast<unsigned char>(owner[0]))) {
    methods_[owner].push_back({name, text, std::move(args), std::move(res)});
    return;
  }
  if (contexts.empty()) {
    commands_for("default").push_back({name, text, std::move(args), std::move(res)});
    return;
  }
  // The loop below dereferences args, so an entry without them is reported and dropped.
  if (!args) {
    console_write("help registration of " + name + " failed: a command with contexts needs its arguments\n");
    return;
  }
  for (const auto& context : contexts) {
    // For context "Job", "stop object" becomes "stop job", while the group keeps the name "Job".
    const auto word = ascii_lower(context);
    commands_for(context).push_back(
        {name, replace_all(text, "object", word), replace_all(*args, "object", word), res});
  }
}

void HelpRegistry::show_help(const std::string& topic) const {
  if (topic == "signature") return;
  std::string t = topic;
  // The dot is looked for only when there is no blank: "lib Pipeline" and "x.Pipeline" both give
  // "Pipeline".
  if (auto blank = t.rfind(' '); blank != std::string::npos) t = t.substr(blank + 1);
  else if (auto dot = t.rfind('.'); dot != std::string::npos) t = t.substr(dot + 1);

  const std::vector<Help>* entries = nullptr;
  if (t == "command") {
    notice("{} is used to name a object, it can be: {}, object type includes; {}\n",
           {"signature", "id, short id, name", "datasource, job, api"});
  } else if (t == "lib") {
    notice("type {} get detail help, for example: h lib Pipeline\n", {"h lib $name"});
    entries = &classes_;
  } else {
    auto found = methods_.find(t);
    if (found == methods_.end()) {
      logger().emit(LogLevel::kWarn, {LogValue::of("no help info for {}"), LogValue::of(t)}, {}, true);
      return;
    }
    entries = &found->second;
  }

  log3(pad(t + " name", 25), pad("desc", 70), "example usage", "info", "info", "info");
  notice("{}", {kRule});
  // Still null only for the topic "command", whose entries are grouped by context.
  if (!entries) {
    show_commands();
    return;
  }
  show_table(*entries);
}

void HelpRegistry::show_commands() const {
  for (const auto& [context, entries] : commands_) {
    if (entries.empty()) continue;
    notice("{} commands:\n", {context});
    for (const auto& entry : entries)
      log3(pad(entry.name, 15), pad(entry.desc, 50), entry.args.value_or("None"), "notice", "debug", "info");
    notice("{}", {kRule});
  }
}

void HelpRegistry::show_table(const std::vector<Help>& entries) const {
  // Plain entries print at once; relations and then enumerations are held back to follow them. An
  // entry matching both words counts as an enumeration.
  std::vector<const Help*> enums, relations;
  for (const auto& entry : entries) {
    if (entry.desc.find("Enum") != std::string::npos) {
      enums.push_back(&entry);
    } else if (entry.desc.find("Relation") != std::string::npos) {
      relations.push_back(&entry);
    } else if (!entry.args || entry.args->empty()) {
      log2("{} {}", pad(entry.name, 25), pad(entry.desc, 70), "notice", "debug");
    } else {
      log3(pad(entry.name, 25), pad(entry.desc, 70), *entry.args, "notice", "debug", "info");
    }
  }
  for (const auto* entry : relations) log2("{}: {}", pad(entry->name, 15), entry->desc, "notice", "debug");
  for (const auto* entry : enums) log2("{} {}", pad(entry->name, 15), pad(entry->desc, 50), "notice", "debug");
}

HelpRegistry& help_registry() {
  static HelpRegistry instance;
  return instance;
}

}  // namespace brontel

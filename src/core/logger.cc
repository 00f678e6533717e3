/*
 * Turns log calls into coloured console lines and, for level calls, plain lines in a log file.
 * Level calls fall back to a tuple of their arguments when the format does not fit, while log()
 * reports a wrong argument count and throws on an unknown colour word. Both end in write_lines,
 * which builds one block under the console lock and sends it out at once. That lock also guards
 * the shared padding widths; the files have a mutex of their own. Level calls made before
 * set_log_file reach no file.
 */
#include "core/logger.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <ctime>
#include <optional>
#include <stdexcept>

#include "core/console.h"
#include "core/json_text.h"
#include "core/py_literal.h"
#include "core/text.h"

namespace brontel {
namespace {

// Caps the widths that lines are padded to, not the text: a line of 200 characters is written
// whole, but raises the shared width to 180 only.
constexpr int kMaxLineWidth = 180;
std::atomic<Logger::CallerFileProvider> caller_file_provider{nullptr};

std::string colour_open(std::string_view colour) { return sgr("1;" + std::string(colour)); }
std::string colour_reset() { return sgr("0"); }

// Characters that show: the text without its colour sequences.
std::size_t visible_length(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  std::size_t from = 0;  // the start of the run of shown bytes
  // Each sequence is cut out from its escape byte through the next 'm': "\x1b[1;32mok\x1b[0m"
  // leaves "ok", so 2. An escape byte not followed by '[' stays in the text.
  for (std::size_t i = text.find('\x1b'); i != std::string_view::npos; i = text.find('\x1b', i + 1)) {
    if (i + 1 >= text.size() || text[i + 1] != '[') continue;
    const auto end = text.find('m', i);
    if (end == std::string_view::npos) break;
    shown.append(text.substr(from, i - from));
    from = end + 1;
    i = end;
  }
  shown.append(text.substr(from));
  return utf8_length(shown);
}

std::size_t count_placeholders(std::string_view format) {
  std::size_t count = 0;
  for (auto pos = format.find("{}"); pos != std::string_view::npos; pos = format.find("{}", pos + 2)) ++count;
  return count;
}

// Fills the "{}" fields of `format` the way Python's str.format does with
// automatic numbering; each value is wrapped in its colour (none when the
// colour is empty). Returns nullopt for what str.format would reject: other
// fields, a lone "}", more fields than values.
std::optional<std::string> fill_placeholders(std::string_view format, const std::vector<std::string>& values,
                                             const std::vector<std::string>& colours) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '{') {
      if (i + 1 < format.size() && format[i + 1] == '{') {
        out += '{';
        ++i;
      } else if (i + 1 < format.size() && format[i + 1] == '}') {
        if (next >= values.size()) return std::nullopt;
        // When `colours` is not empty it needs an entry for each value used. The conditional
        // yields a temporary, which the reference keeps alive for this block.
        const std::string& colour = colours.empty() ? std::string() : colours[next];
        if (!colour.empty()) out += colour_open(colour);
        out += values[next];
        if (!colour.empty()) out += colour_reset();
        ++next;
        ++i;
      } else {
        return std::nullopt;
      }
    } else if (c == '}') {
      if (i + 1 < format.size() && format[i + 1] == '}') {
        out += '}';
        ++i;
      } else {
        return std::nullopt;
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> texts_of(const std::vector<LogValue>& values, std::size_t from, std::size_t to) {
  std::vector<std::string> texts;
  for (std::size_t i = from; i < to && i < values.size(); ++i) texts.push_back(values[i].text);
  return texts;
}

// Backticks in pairs become bold blue on and reset; an unpaired last one stays.
std::string highlight_backticks(const std::string& text) {
  std::size_t ticks = 0;
  for (char c : text) ticks += (c == '`');
  // Integer division drops an odd last tick: three ticks give 3 / 2 * 2 = 2 to replace.
  std::size_t to_replace = ticks / 2 * 2;
  std::string out;
  std::size_t seen = 0;
  for (char c : text) {
    if (c == '`' && seen < to_replace) {
      out += (seen % 2 == 0) ? sgr("1;34") : colour_reset();
      ++seen;
    } else {
      out += c;
    }
  }
  return out;
}

std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

}  // namespace

std::string LogValue::repr() const { return own_repr ? *own_repr : py_str_repr(text); }

LogValue LogValue::of(std::string_view text) { return {std::string(text), std::nullopt, true}; }
LogValue LogValue::of(long long number) {
  auto text = std::to_string(number);
  return {text, text, false};
}
LogValue LogValue::of(double number) {
  auto text = python_float_repr(number);
  return {text, text, false};
}
LogValue LogValue::of(bool flag) {
  std::string text = flag ? "True" : "False";
  return {text, text, false};
}

// Case does not matter, so "WARN" gives 30. These numbers are not the values of LogLevel, which
// run from 0 to 4, so the two cannot be compared.
int get_log_level(std::string_view word) {
  const std::string lower = ascii_lower(std::string(word));
  if (lower == "debug") return 0;
  if (lower == "info") return 10;
  if (lower == "notice") return 20;
  if (lower == "warn") return 30;
  if (lower == "error") return 40;
  return 100;
}

const char* level_colour(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug: return "2";
    case LogLevel::kInfo: return "32";
    case LogLevel::kNotice: return "34";
    case LogLevel::kWarn: return "33";
    case LogLevel::kError: return "31";
  }
  return "0";
}

std::string tuple_repr(const std::vector<LogValue>& values) {
  std::string out = "(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += values[i].repr();
  }
  // Python marks a tuple of one with a trailing comma; no values give "()".
  if (values.size() == 1) out += ",";
  return out + ")";
}

// The colour numbers match those of level_colour; changing a colour in one place alone makes log()
// and level calls differ.
Logger::Logger(std::string name, std::string fname)
    : name_(std::move(name)),
      fname_(std::move(fname)),
      color_map_{{"info", "32"}, {"notice", "34"}, {"debug", "2"}, {"warn", "33"}, {"error", "31"}} {}

void Logger::set_caller_file_provider(CallerFileProvider provider) { caller_file_provider.store(provider); }

// Fills the format with colours for the console and without for the file. `ok` stays false when
// the arguments do not fit the format; emit then shows the tuple on the console and writes nothing
// to the file.
Logger::FormattedCall Logger::format_level_call(const char* colour, const std::vector<LogValue>& args) const {
  FormattedCall call;
  if (args.empty() || !args[0].is_text) {
    call.console = tuple_repr(args);
    return call;
  }
  const std::string& format = args[0].text;
  // Values with no placeholder for them: the call is shown as its tuple.
  // A text alone is a line of its own.
  if (format.find("{}") == std::string::npos && args.size() > 1) {
    call.console = tuple_repr(args);
    call.plain = "file: " + call.console;
    call.ok = true;
    return call;
  }
  const std::size_t fields = count_placeholders(format);
  // Takes only as many values as there are fields: for "{} of {}" with 3, 5 and 7 these are "3"
  // and "5", and the 7 is appended below as a tuple, giving "3 of 5 (7,)".
  const auto values = texts_of(args, 1, 1 + fields);
  const std::vector<std::string> colours(values.size(), colour);
  auto console = fill_placeholders(format, values, colours);
  auto plain = fill_placeholders(format, values, {});
  if (!console || !plain || values.size() < fields) {
    call.console = tuple_repr(args);
    return call;
  }
  std::string prefix;
  // Loaded once, so that the pointer tested is the pointer called even if another thread replaces
  // it.
  if (const auto provider = caller_file_provider.load()) {
    if (auto file = provider(); !file.empty()) prefix = "file: " + file + " ";
  }
  call.console = prefix + *console;
  call.plain = prefix + *plain;
  if (args.size() > 1 + fields) {
    const std::vector<LogValue> extra(args.begin() + static_cast<long>(1 + fields), args.end());
    const std::string tail = " " + tuple_repr(extra);
    call.console += tail;
    call.plain += tail;
  }
  call.ok = true;
  return call;
}

// The file copy is written before the console check, so a file-only call still leaves its line.
// Such a call does not add to problems_shown_, which counts what the console path shows.
void Logger::emit(LogLevel level, const std::vector<LogValue>& args, LogOptions options, bool to_console) {
  const FormattedCall call = format_level_call(level_colour(level), args);
  if (call.ok) write_plain(call.plain);
  if (!to_console) return;
  const bool problem = level >= LogLevel::kWarn;
  if (problem) ++problems_shown_;
  write_lines(std::array<std::string_view, 1>{call.console}, options, problem && problems_to_error_stream_);
}

std::string Logger::format_log_call(const std::vector<LogValue>& args, std::string& error_line) const {
  const std::size_t fields = (!args.empty() && args[0].is_text) ? count_placeholders(args[0].text) : 0;
  // The format, then one value and one colour word per field: "{} {}" has 2 fields and needs 1 + 2
  // * 2 = 5 arguments. An empty call expects 1 and is reported, while a lone number also expects 1
  // and is printed as its own text.
  const std::size_t expected = 1 + 2 * fields;
  if (args.size() != expected) {
    const std::string green = colour_open("32");
    error_line = "log error, " + green + std::to_string(expected) + colour_reset() + " args expected, " + green +
                 std::to_string(args.size()) + colour_reset() + " got, print all args: " + tuple_repr(args);
    return "";
  }
  std::vector<std::string> values, colours;
  for (std::size_t i = 0; i < fields; ++i) {
    values.push_back(highlight_backticks(args[1 + i].text));
    const auto& word = args[1 + fields + i].text;
    auto found = color_map_.find(word);
    if (found == color_map_.end()) throw UnknownColourWord(word);
    colours.push_back(found->second);
  }
  auto filled = fill_placeholders(args[0].text, values, colours);
  // A format such as "{0}" holds no "{}" and so passes the count with no values; it fails only
  // here.
  if (!filled) throw std::invalid_argument("log format does not fit its values: " + args[0].repr());
  return *filled;
}

std::string Logger::log_text(const std::vector<LogValue>& args) const {
  std::string error_line;
  std::string text = format_log_call(args, error_line);
  // The error line decides, not the text, because an empty format is a valid call that gives an
  // empty text.
  return error_line.empty() ? text : error_line;
}

std::string Logger::columns_text(const std::vector<std::string>& values, const std::string& colour_word) const {
  const auto found = color_map_.find(colour_word);
  if (found == color_map_.end()) throw UnknownColourWord(colour_word);
  const std::string open = found->second.empty() ? std::string() : colour_open(found->second);
  const std::string close = found->second.empty() ? std::string() : colour_reset();
  std::string text;
  for (const std::string& value : values) text.append(open).append(highlight_backticks(value)).append(close) += ' ';
  return text;
}

void Logger::log(const std::vector<LogValue>& args, LogOptions options) {
  if (options.problem) ++problems_shown_;
  // The view points into the temporary from log_text, which lives until the end of this statement;
  // storing the array in a variable first would leave the view dangling.
  write_lines(std::array<std::string_view, 1>{log_text(args)}, options, options.problem && problems_to_error_stream_);
}

void Logger::log_lines(const std::vector<std::vector<LogValue>>& calls, LogOptions options) {
  std::vector<std::string> texts;
  texts.reserve(calls.size());
  // All calls are formatted before the first is printed, so one that throws leaves the console
  // untouched.
  for (const auto& args : calls) texts.push_back(log_text(args));
  print_lines(texts, options);
}

void Logger::flog(const std::vector<LogValue>& args) {
  std::string error_line;
  // A wrong argument count only fills error_line, which is dropped here; an unknown colour word or
  // a format that cannot be filled still throws to the caller.
  format_log_call(args, error_line);
}

void Logger::set_log_file(const std::string& filename) {
  // Both files are opened before the members are touched: if either fails, the other is closed by
  // its pointer and the earlier files stay in use.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> coloured(std::fopen(filename.c_str(), "a"), &std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> plain(std::fopen((filename + ".no_color").c_str(), "a"),
                                                        &std::fclose);
  if (!coloured || !plain) throw std::runtime_error("cannot open log file " + filename);
  std::lock_guard lock(file_mutex_);
  // Assigning closes the earlier file, so it must happen under the lock that write_plain holds
  // while using it.
  coloured_file_ = std::move(coloured);
  plain_file_ = std::move(plain);
}

void Logger::write_plain(const std::string& line) {
  std::lock_guard lock(file_mutex_);
  if (!plain_file_) return;
  std::fputs(line.c_str(), plain_file_.get());
  std::fputc('\n', plain_file_.get());
  // Flushed per line, so that lines already logged reach the system even if the process then dies.
  std::fflush(plain_file_.get());
}

void Logger::print(std::string_view text, LogOptions options) {
  write_lines(std::array<std::string_view, 1>{text}, options);
}

void Logger::print_lines(const std::vector<std::string>& texts, LogOptions options) { write_lines(texts, options); }

template <class Texts>
void Logger::write_lines(const Texts& texts, LogOptions options, bool to_error_stream) {
  // One lock, one look at the terminal and one write for the whole block.
  const ConsoleLock lock;
  const std::optional<int> columns = console_terminal_columns();
  std::string block;
  for (const auto& text : texts) append_line(block, text, options, columns);
  std::string error;
  if (to_error_stream) {
    write_error_output(block);
  } else if (!console_write(block, &error)) {
    console_write(error + "\n");
  }
}

// Pads the line to the widest so far, so that a short line after a carriage return covers the
// longer one before it. Without a column count, colour sequences are part of the length: if the
// widest was 50 and this line is 30, 20 spaces follow.
void Logger::append_line(std::string& block, std::string_view text, LogOptions options, std::optional<int> columns) {
  std::string line;
  if (options.logger_header) line = sgr("1;34") + name_ + colour_reset() + local_time_text() + ": ";
  line += text;
  // The width of the longest line so far is shared by every thread's lines.
  const int length = static_cast<int>(utf8_length(line));
  if (length > max_len_) max_len_ = length;
  if (max_len_ > kMaxLineWidth) max_len_ = kMaxLineWidth;
  const int visible = static_cast<int>(visible_length(line));
  if (visible > max_visible_) max_visible_ = std::min(visible, kMaxLineWidth);
  if (columns) {
    // What shows is padded, and never past the last column: a padded line
    // that wraps would leave blank lines behind.
    const int width = std::min(max_visible_, *columns);
    if (visible < width) line.append(static_cast<std::size_t>(width - visible), ' ');
  } else if (length < max_len_) {
    line.append(static_cast<std::size_t>(max_len_ - length), ' ');
  }
  line += options.wrap ? '\n' : '\r';
  block += line;
}

Logger& logger() {
  // Built on the first call, exactly once even when several threads arrive together.
  static Logger instance;
  return instance;
}

}  // namespace brontel

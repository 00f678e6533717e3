#pragma once
// The console logger: messages are a format text with "{}" placeholders and
// values; only the values are coloured. Lines written with a carriage return
// are padded to cover the longest line so far.
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brontel {

// One argument of a logger call: its text form (str) and its representation
// (repr). `is_text` tells whether it is a text at all (a format must be).
struct LogValue {
  std::string text;
  // What repr() shows, when it is not the Python str repr of `text`, which
  // is made only when asked for: listings log thousands of texts.
  std::optional<std::string> own_repr;
  bool is_text = true;

  std::string repr() const;

  static LogValue of(std::string_view text);
  static LogValue of(const char* text) { return of(std::string_view(text)); }
  static LogValue of(long long number);
  static LogValue of(int number) { return of(static_cast<long long>(number)); }
  static LogValue of(double number);
  static LogValue of(bool flag);
};

struct LogOptions {
  bool wrap = true;            // line feed; false: carriage return alone
  bool logger_header = false;  // name and local time in front
  bool problem = false;        // says why something was not done, as a warning does
};

enum class LogLevel { kDebug, kInfo, kNotice, kWarn, kError };

// "debug" 0, "info" 10, "notice" 20, "warn" 30, "error" 40, other words 100.
int get_log_level(std::string_view word);

// The colour number of a level call ("32" for info ...).
const char* level_colour(LogLevel level);

// Thrown by log() for a colour word it does not know.
struct UnknownColourWord : std::out_of_range {
  using std::out_of_range::out_of_range;
};

class Logger {
 public:
  explicit Logger(std::string name = "", std::string fname = "zibtest.log");

  // A level call: args[0] is the format text, the rest its values.
  // `to_console` false is the file-only form (finfo, fwarn ...).
  void emit(LogLevel level, const std::vector<LogValue>& args, LogOptions options, bool to_console);

  // log(F, v1..vn, colour1..colourn): each value in its own colour.
  void log(const std::vector<LogValue>& args, LogOptions options);
  // Several log() calls printed as one block: one console write.
  void log_lines(const std::vector<std::vector<LogValue>>& calls, LogOptions options);
  // The same checks and formatting as log(), printing nothing.
  void flog(const std::vector<LogValue>& args);
  // The text log() prints: the formatted call, or the line about its fault.
  std::string log_text(const std::vector<LogValue>& args) const;
  // log_text of the format "{} " once per value, every value in the colour
  // of `colour_word`: the lines of a long listing, without reading a format
  // for each one.
  std::string columns_text(const std::vector<std::string>& values, const std::string& colour_word) const;

  // Appends plain copies of every level call to filename + ".no_color".
  // Throws std::runtime_error when the files cannot be opened.
  void set_log_file(const std::string& filename);

  // Prints text through the shared console lock, padded to max_len.
  void print(std::string_view text, LogOptions options);
  // The same for several lines, written to the console at once.
  void print_lines(const std::vector<std::string>& texts, LogOptions options);

  // The warnings and errors shown so far (level calls of those levels, and
  // log() calls marked as problems).
  std::size_t problems_shown() const { return problems_shown_.load(); }
  // From now on, warnings and errors go to standard error instead of the
  // console: for runs whose standard output a program reads.
  void send_problems_to_error_stream(bool on) { problems_to_error_stream_ = on; }

  const std::string& name() const { return name_; }
  const std::string& fname() const { return fname_; }
  int max_len() const { return max_len_.load(); }
  const std::map<std::string, std::string>& color_map() const { return color_map_; }

  // Finds the "item_" caller file of the current call; installed by the
  // embedding, which can see the Python call stack, before any thread starts.
  using CallerFileProvider = std::string (*)();
  static void set_caller_file_provider(CallerFileProvider provider);

 private:
  struct FormattedCall {
    std::string console;
    std::string plain;
    bool ok = false;
  };
  FormattedCall format_level_call(const char* colour, const std::vector<LogValue>& args) const;
  // Builds the coloured text of log(); empty `error_line` when the call is well formed.
  std::string format_log_call(const std::vector<LogValue>& args, std::string& error_line) const;
  void write_plain(const std::string& line);
  // print() of each text, written to the console at once.
  template <class Texts>
  void write_lines(const Texts& texts, LogOptions options, bool to_error_stream = false);
  // Appends one printed line to `block`; under the console lock.
  void append_line(std::string& block, std::string_view text, LogOptions options, std::optional<int> columns);

  std::string name_;
  std::string fname_;
  std::atomic<std::size_t> problems_shown_{0};
  std::atomic<bool> problems_to_error_stream_{false};
  std::atomic<int> max_len_{0};  // written under the console lock
  int max_visible_ = 0;          // the same without colour sequences; under the console lock
  std::map<std::string, std::string> color_map_;
  std::mutex file_mutex_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> coloured_file_{nullptr, &std::fclose};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> plain_file_{nullptr, &std::fclose};
};

// The process-wide logger (name "").
Logger& logger();

// A level call from C++: `format` with its "{}" placeholders and values
// (texts, numbers, flags); `to_console` false writes the log file alone.
template <class... Values>
void log_line(LogLevel level, bool to_console, std::string_view format, const Values&... values) {
  logger().emit(level, {LogValue::of(format), LogValue::of(values)...}, {}, to_console);
}
template <class... Values>
void log_info(std::string_view format, const Values&... values) {
  log_line(LogLevel::kInfo, true, format, values...);
}
template <class... Values>
void log_warn(std::string_view format, const Values&... values) {
  log_line(LogLevel::kWarn, true, format, values...);
}
template <class... Values>
void log_error(std::string_view format, const Values&... values) {
  log_line(LogLevel::kError, true, format, values...);
}
template <class... Values>
void log_file_warn(std::string_view format, const Values&... values) {
  log_line(LogLevel::kWarn, false, format, values...);
}

// Python's repr of a tuple of these values: "('a',)", "('a', 1)".
std::string tuple_repr(const std::vector<LogValue>& values);

}  // namespace brontel

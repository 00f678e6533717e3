#include "net/http_client.h"

#include <curl/curl.h>

#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/stop.h"
#include "core/waits.h"
#include "net/background_call.h"
#include "net/errors.h"
#include "net/query.h"

namespace brontel::net {
namespace {

// The process-wide share: its data kinds are guarded by one lock each.
class CurlShare {
 public:
  CurlShare() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;
  // Left to the end of the process on purpose: thread-local handles of
  // threads still running may refer to it.

  CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlShare*>(self)->mutexes_[static_cast<std::size_t>(data) % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlShare*>(self)->mutexes_[static_cast<std::size_t>(data) % kLocks].unlock();
  }

  static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, kLocks> mutexes_;
};

CurlShare& curl_share() {
  static CurlShare* share = new CurlShare();
  return *share;
}

struct EasyHandle {
  EasyHandle() : handle(curl_easy_init()) {}
  ~EasyHandle() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
  CURL* handle;
};

// This thread's handle, reused so that connections stay open between requests.
CURL* thread_handle() {
  thread_local EasyHandle easy;
  if (easy.handle == nullptr) throw NetworkError("", "libcurl could not make a handle");
  return easy.handle;
}

// Where an answer's body goes: into its text, or, for a request that asks
// for it and a successful status, straight into the JSON parser or the
// listing reader.
struct BodyReader {
  HttpAnswer* answer;
  const HttpRequest* request;
  // Passes its turn on at the first byte of a successful answer; the turn
  // of any other answer passes once the session has checked it (a refused
  // key must stop the calls after it from sending).
  BackgroundCallScope* background_call;
  long status = 0;                            // of the latest status line
  std::optional<std::size_t> announced_size;  // Content-Length
  std::optional<JsonStreamParser> parser;
  std::optional<JsonListing::Reader> listing;
  std::exception_ptr failure;

  bool successful() const { return status >= 200 && status < 300; }
  bool reading() const { return (request->parse_while_receiving || request->listing_fields) && successful(); }

  // A new status line (after a redirect) starts a new answer.
  void start_answer(long new_status) {
    status = new_status;
    announced_size.reset();
    parser.reset();
    listing.reset();
    answer->text.clear();
    answer->json_error.clear();
  }

  void read(std::string_view piece) {
    if (request->listing_fields) {
      if (!listing)
        listing.emplace(std::initializer_list<std::string_view>{"data", "items"}, *request->listing_fields,
                        announced_size, request->listing_observer);
      listing->write(piece);
      return;
    }
    if (!parser) parser.emplace(JsonStorage::kArena, announced_size);
    parser->write(piece);
  }

  bool take(std::string_view piece) {
    if (background_call != nullptr && successful()) background_call->end_turn();
    if (!reading()) {
      answer->text.append(piece);
      return true;
    }
    try {
      read(piece);
      return true;
    } catch (const JsonParseError& error) {
      answer->json_error = error.what();
      return false;  // no use reading the rest
    } catch (...) {
      // From a listing's record observer: nothing may be thrown through
      // libcurl, so it is kept and thrown once the transfer has ended.
      failure = std::current_exception();
      return false;
    }
  }

  void finish() {
    if (!reading() || !answer->json_error.empty()) return;
    try {
      if (request->listing_fields) {
        if (!listing) read({});
        answer->listing = listing->finish();
      } else {
        if (!parser) read({});
        answer->json = parser->finish();
      }
    } catch (const JsonParseError& error) {
      answer->json_error = error.what();
    }
  }
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* reader) {
  return static_cast<BodyReader*>(reader)->take(std::string_view(data, size * count)) ? size * count : 0;
}

// The value of header `line` when its name is `lower_name` (lower case,
// with the colon), without the line end; none for another header.
std::optional<std::string_view> header_value(std::string_view line, std::string_view lower_name) {
  if (line.size() <= lower_name.size()) return std::nullopt;
  for (std::size_t i = 0; i < lower_name.size(); ++i) {
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) != lower_name[i]) return std::nullopt;
  }
  std::string_view value = line.substr(lower_name.size());
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
  return value;
}

// The announced body size; none when unreadable or implausible. Listings
// run to megabytes: room for the whole body at once spares copying it again
// at every growth.
std::optional<std::size_t> body_size(std::string_view length_text) {
  constexpr std::size_t kMaxReserve = std::size_t{256} << 20;
  while (!length_text.empty() && length_text.front() == ' ') length_text.remove_prefix(1);
  std::size_t length = 0;
  const auto parsed = std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
  if (parsed.ec != std::errc{} || length > kMaxReserve) return std::nullopt;
  return length;
}

// "HTTP/1.1 200 OK" -> 200; 0 for any other line.
long status_of(std::string_view line) {
  if (line.rfind("HTTP/", 0) != 0) return 0;
  const std::size_t blank = line.find(' ');
  long status = 0;
  if (blank != std::string_view::npos) std::from_chars(line.data() + blank + 1, line.data() + line.size(), status);
  return status;
}

std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* reader_pointer) {
  auto* reader = static_cast<BodyReader*>(reader_pointer);
  const std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) reader->start_answer(status_of(line));
  if (const auto cookie = header_value(line, "set-cookie:")) {
    reader->answer->set_cookies.emplace_back(*cookie);
    if (reader->request->cookies != nullptr) reader->request->cookies->apply_set_cookie(*cookie);
  }
  if (const auto length = header_value(line, "content-length:")) {
    reader->announced_size = body_size(*length);
    if (reader->announced_size && !reader->reading()) reader->answer->text.reserve(*reader->announced_size);
  }
  return size * count;
}

struct MultiHandle {
  MultiHandle() : handle(curl_multi_init()) {}
  ~MultiHandle() {
    if (handle != nullptr) curl_multi_cleanup(handle);
  }
  CURLM* handle;
};

// Runs the transfer of `curl` to its end, or until `stop` asks (checked at
// least every kStopCheck while the server is silent): libcurl's own
// progress calls come about once a second then, too late for Ctrl-C.
CURLcode perform(CURL* curl, const StopToken& stop) {
  constexpr auto kStopCheck = std::chrono::milliseconds(50);
  thread_local MultiHandle multi;
  if (multi.handle == nullptr) throw NetworkError("", "libcurl could not make a handle");
  curl_multi_add_handle(multi.handle, curl);
  const InterpreterLockReleased released;
  CURLcode result = CURLE_OK;
  auto next_check = std::chrono::steady_clock::now();
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.handle, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    int left = 0;
    const CURLMsg* message = curl_multi_info_read(multi.handle, &left);
    if (message != nullptr && message->msg == CURLMSG_DONE) {
      result = message->data.result;
      break;
    }
    if (const auto now = std::chrono::steady_clock::now(); now >= next_check) {
      if (stop_requested(stop)) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      next_check = now + kStopCheck;
    }
    curl_multi_poll(multi.handle, nullptr, 0, static_cast<int>(kStopCheck.count()), nullptr);
  }
  curl_multi_remove_handle(multi.handle, curl);
  return result;
}

// Whole milliseconds for libcurl; a limit beyond what a long holds is the
// longest one (not an overflow).
long milliseconds(double seconds) {
  if (!(seconds > 0)) return 0L;
  const double limit = seconds * 1000.0;
  return limit >= static_cast<double>(std::numeric_limits<long>::max()) ? std::numeric_limits<long>::max()
                                                                        : static_cast<long>(limit);
}

struct HeaderList {
  ~HeaderList() { curl_slist_free_all(list); }
  curl_slist* list = nullptr;
};

}  // namespace

HttpAnswer send_http(const HttpRequest& request) {
  CURL* curl = thread_handle();
  curl_easy_reset(curl);
  HttpAnswer answer;
  BackgroundCallScope* const background_call = BackgroundCallScope::current();
  BodyReader reader{&answer, &request, background_call};
  if (background_call != nullptr) background_call->wait_for_turn();
  HeaderList headers;
  for (const auto& header : request.headers) {
    if (request.cookies != nullptr && header.rfind("Cookie:", 0) == 0) continue;
    headers.list = curl_slist_append(headers.list, header.c_str());
  }
  if (request.cookies != nullptr) {
    // Taken now, after the turn: the answers before this one have set theirs.
    if (const std::string cookie = request.cookies->header_value(); !cookie.empty())
      headers.list = curl_slist_append(headers.list, ("Cookie: " + cookie).c_str());
  }
  // A body-less POST must not wait for a 100-continue.
  headers.list = curl_slist_append(headers.list, "Expect:");

  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_SHARE, curl_share().get());
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  if (request.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "brontel");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 30L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.connect_timeout_seconds));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(request.timeout_seconds));
  // libcurl's own receive buffer (16 KiB) stays: a larger one, set again
  // after each reset, is allocated anew for every request, which cost
  // more CPU than the fewer reads of a long listing saved.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reader);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reader);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);

  const CURLcode result = perform(curl, current_stop_token());
  if (background_call != nullptr && (result != CURLE_OK || reader.successful())) background_call->end_turn();
  if (reader.failure) std::rethrow_exception(reader.failure);
  if (result == CURLE_ABORTED_BY_CALLBACK) throw InputInterrupted();
  const bool stopped_at_bad_json = result == CURLE_WRITE_ERROR && !answer.json_error.empty();
  if (result != CURLE_OK && !stopped_at_bad_json) {
    const std::string cause = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
    const std::string url = redact_url(request.url);
    const std::string message = request.method + " " + url + " failed: " + cause;
    if (result == CURLE_OPERATION_TIMEDOUT) throw RequestTimeout(url, message);
    throw NetworkError(url, message);
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  reader.finish();
  char* final_url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &final_url);
  answer.final_url = final_url != nullptr ? final_url : request.url;
  return answer;
}

}  // namespace brontel::net

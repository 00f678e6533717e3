/*
 * Keeps cookies as name and value pairs in the order they were first set. A Set-Cookie value is
 * split into its pair and attributes, which decide between set and remove; header_value joins what
 * is left. The mutex is held for one such step at a time, and apply_set_cookie takes no lock
 * itself because set and remove do and the mutex is not recursive.
 */
#include "net/cookie_jar.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/text.h"

namespace brontel::net {
namespace {

// True when an attribute of the cookie ("Max-Age=0") asks to drop it.
bool expires_now(std::string_view attributes) {
  while (!attributes.empty()) {
    const auto end = attributes.find(';');
    const std::string_view attribute = trim(attributes.substr(0, end));
    // At the last attribute end is npos, and npos + 1 wraps to 0, which would read the same text
    // again without end.
    attributes = end == std::string_view::npos ? std::string_view() : attributes.substr(end + 1);
    const auto eq = attribute.find('=');
    if (eq == std::string_view::npos || !equals_ignoring_case(trim(attribute.substr(0, eq)), "max-age")) continue;
    const std::string_view value = trim(attribute.substr(eq + 1));
    long long seconds = 0;
    // "0" and "-1" expire the cookie, "3600" does not; text that is no number is passed over.
    if (std::from_chars(value.data(), value.data() + value.size(), seconds).ec == std::errc() && seconds <= 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

void CookieJar::set(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(cookies_.begin(), cookies_.end(), [&](const auto& c) { return c.first == name; });
  if (found != cookies_.end()) {
    found->second = value;
  } else {
    cookies_.emplace_back(name, value);
  }
}

void CookieJar::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  std::erase_if(cookies_, [&](const auto& c) { return c.first == name; });
}

void CookieJar::clear() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
}

void CookieJar::apply_set_cookie(std::string_view header_value) {
  const auto semicolon = header_value.find(';');
  const std::string_view pair = trim(header_value.substr(0, semicolon));
  // Only the first "=" splits, so "t=a=b" stores "a=b" under "t".
  const auto eq = pair.find('=');
  if (eq == std::string_view::npos) return;
  const std::string name(trim(pair.substr(0, eq)));
  if (name.empty()) return;
  std::string_view value = trim(pair.substr(eq + 1));
  // The size check keeps a lone quote, which is both front and back, as a value.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  const bool expired =
      semicolon != std::string_view::npos && expires_now(header_value.substr(semicolon + 1));
  if (expired) {
    remove(name);
  } else {
    set(name, std::string(value));
  }
}

// Returns a copy made under the lock, so the caller can walk it while other threads change the
// jar.
CookieJar::Cookies CookieJar::all() const {
  std::lock_guard lock(mutex_);
  return cookies_;
}

std::string CookieJar::header_value() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& [name, value] : cookies_) {
    if (!out.empty()) out += "; ";
    out += name + "=" + value;
  }
  return out;
}

}  // namespace brontel::net

#pragma once
// The session's cookies: set by the server's answers (and by sign-in), sent
// back with every request. Safe to use from many threads at once.
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brontel::net {

class CookieJar {
 public:
  using Cookies = std::vector<std::pair<std::string, std::string>>;

  void set(const std::string& name, const std::string& value);
  void remove(const std::string& name);
  void clear();

  // Applies one Set-Cookie header value: stores the pair, or removes it when
  // the server expires it (Max-Age of 0 or less).
  void apply_set_cookie(std::string_view header_value);

  Cookies all() const;
  // "a=1; b=2", the value of a Cookie header; empty without cookies.
  std::string header_value() const;

 private:
  mutable std::mutex mutex_;
  Cookies cookies_;
};

}  // namespace brontel::net

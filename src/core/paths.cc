/*
 * Finds the home and current directories, makes paths absolute and replaces files in one step;
 * failures throw with their cause, except in home_directory, which falls back to "~".
 */
#include "core/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace brontel {

std::string home_directory() {
  // A HOME that is set but empty is returned as it is; only an unset one leads to the password
  // database.
  if (const char* home = std::getenv("HOME")) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "~";
}

std::string current_directory() {
  std::error_code ec;
  const auto directory = std::filesystem::current_path(ec);
  if (ec == std::errc::no_such_file_or_directory) throw std::runtime_error("the current directory no longer exists");
  if (ec) throw std::runtime_error("cannot read the current directory: " + ec.message());
  return directory.string();
}

std::string absolute_path(const std::string& path) {
  const std::filesystem::path given(path);
  return given.is_absolute() ? path : (std::filesystem::path(current_directory()) / given).string();
}

void write_private_file(const std::string& path, const std::string& text) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::exists(directory, ec)) {
    fs::create_directories(directory, ec);
    if (ec) throw std::runtime_error("cannot create directory " + directory.string() + ": " + ec.message());
    // Reached only for a directory made here; the mode of an existing one is left alone.
    fs::permissions(directory, fs::perms::owner_all, ec);
  }
  // Beside the target, so that the rename stays within one file system; the process id keeps two
  // processes from sharing a temporary file.
  const std::string temporary = path + ".tmp-" + std::to_string(getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close and unlink may overwrite errno.
      const int saved = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      throw std::runtime_error("cannot write " + path + ": " + std::strerror(saved));
    }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(saved));
  }
}

}  // namespace brontel

// The reference of the request benchmark: a plain libcurl loop, one easy
// handle kept open (keep-alive), GETs of one URL, answers read and dropped.
//   curl_loop URL COUNT  ->  prints the requests per second
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

static size_t keep(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: curl_loop URL COUNT\n");
    return 2;
  }
  const int count = std::atoi(argv[2]);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &keep);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK) {
      std::fprintf(stderr, "request failed\n");
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f\n", count / seconds);
  curl_easy_cleanup(curl);
  return 0;
}

// The reference of the flow-saving benchmark: a plain libcurl loop, one
// easy handle kept open (keep-alive), replaying requests read from a file,
// answers read and dropped.
//   curl_replay FILE  ->  prints the seconds the requests took
// FILE: one request per four lines: method, URL, its headers joined by tabs
// (empty for none), body (empty for none).
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Request {
  std::string method;
  std::string url;
  std::string headers;
  std::string body;
};

size_t keep(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: curl_replay FILE\n");
    return 2;
  }
  std::ifstream file(argv[1]);
  std::vector<Request> requests;
  Request request;
  while (std::getline(file, request.method) && std::getline(file, request.url) &&
         std::getline(file, request.headers) && std::getline(file, request.body)) {
    requests.push_back(request);
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  std::string answer;
  // Each request's header list, made before the clock starts.
  std::vector<curl_slist*> header_lists;
  for (const Request& each : requests) {
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    std::istringstream lines(each.headers);
    for (std::string line; std::getline(lines, line, '\t');) {
      if (!line.empty()) list = curl_slist_append(list, line.c_str());
    }
    header_lists.push_back(list);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &keep);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t index = 0; index < requests.size(); ++index) {
    const Request& each = requests[index];
    answer.clear();
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_lists[index]);
    curl_easy_setopt(curl, CURLOPT_URL, each.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, each.method.c_str());
    if (each.body.empty()) {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, each.method.c_str());
    } else {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, each.body.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(each.body.size()));
    }
    if (curl_easy_perform(curl) != CURLE_OK) {
      std::fprintf(stderr, "request failed: %s %s\n", each.method.c_str(), each.url.c_str());
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %zu\n", seconds, requests.size());
  for (curl_slist* list : header_lists) curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return 0;
}

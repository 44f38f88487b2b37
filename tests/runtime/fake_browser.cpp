// A stand-in for the browser in transport tests. It ignores its switches except "--fake-mode=":
//   hostile: writes malformed and oversized messages, then one good event, then answers commands;
//   hang:    never reads its command pipe and never exits on its own;
//   deaf:    closes its command pipe at once and never exits on its own;
//   exit:    writes one event and exits with status 3;
//   huge:    answers every command with a 1 MiB result;
//   unreadable: answers the first, third, ... command with unpaired surrogate escapes in a string,
//   the others with text that is no JSON at all;
//   values: answers commands in turn with a long evaluation value that is an object, one that
//   names a member twice, and one that is no JSON.
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

void Write(const std::string& s) {
  std::string framed = s + '\0';
  const char* p = framed.data();
  std::size_t left = framed.size();
  while (left > 0) {
    ssize_t n = write(4, p, left);
    if (n <= 0) _exit(1);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = "hostile";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--fake-mode=", 12) == 0) mode = argv[i] + 12;

  if (mode == "hang") {
    for (;;) pause();
  }
  if (mode == "deaf") {
    close(3);
    for (;;) pause();
  }
  if (mode == "exit") {
    Write(R"({"method":"Fake.bye","params":{}})");
    return 3;
  }
  const bool huge = mode == "huge";
  const bool unreadable = mode == "unreadable";
  const bool values = mode == "values";
  const std::string pad(300000, 'a');
  const std::string longValues[] = {
      R"({"pad":")" + pad + R"(","n":[1e-7,2]})",
      R"({"pad":")" + pad + R"(","k":1,"k":[2]})",
      R"({"pad":")" + pad + R"(","k":tru})",
  };
  if (!huge && !unreadable && !values) {
    Write("{not json");
    Write("[1,2,3]");
    Write(R"({"method":"Fake.big","params":{"pad":")" + std::string(1 << 20, 'a') + "\"}}");
    Write(R"({"id":"x","result":{}})");
    Write(R"({"method":"Fake.ready","params":{"n":1}})");
  }
  // Answers every command with its id after the framing has been abused; ends at end of input.
  std::string pending;
  int answered = 0;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(3, buffer, sizeof buffer);
    if (n <= 0) return 0;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\0') {
        pending += buffer[i];
        continue;
      }
      auto at = pending.find("\"id\":");
      if (at != std::string::npos) {
        long id = std::strtol(pending.c_str() + at + 5, nullptr, 10);
        Write(R"({"id":)" + std::to_string(id) +
              (values ? R"(,"result":{"result":{"type":"object","value":)" + longValues[answered++ % 3] + "}}}"
               : huge ? R"(,"result":{"pad":")" + std::string(1 << 20, 'a') + "\"}}"
               : unreadable
                   ? std::string(answered++ % 2 == 0 ? R"(,"result":{"text":"a\ud800b\\ud800\ud83d\ude00\udc00"}})"
                                                     : R"(,"result":{"text":"cut)")
                   : std::string(R"(,"result":{"echo":true}})")));
      }
      pending.clear();
    }
  }
}

// What the C++ peers of the comparison share: the command line, the round counts, the sample
// recorder that writes the JSON the table script merges, and the memory readings from /proc.
// Every peer measures the same figures under the same keys; bench/peers/table.js prints them.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumiq::bench {

using Clock = std::chrono::steady_clock;

inline double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Options {
  std::string origin;  // of the shared page server, "http://127.0.0.1:<port>"
  std::string mode = "timing";  // or "memory"
  std::string out;     // JSON result file
  std::string work;    // scratch folder for profiles and output files
  double scale = 1.0;  // multiplies every round count
};

inline Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--origin") o.origin = value;
    else if (key == "--mode") o.mode = value;
    else if (key == "--out") o.out = value;
    else if (key == "--work") o.work = value;
    else if (key == "--scale") o.scale = std::atof(value.c_str());
  }
  if (o.origin.empty() || o.out.empty() || o.work.empty()) {
    std::fprintf(stderr, "usage: %s --origin URL --out FILE --work DIR [--mode timing|memory] [--scale X]\n", argv[0]);
    std::exit(2);
  }
  return o;
}

// Rounds per figure, the same in every peer (bench/peers/rounds.json is their one source).
inline std::map<std::string, int> Rounds(double scale) {
  std::ifstream in(ROUNDS_FILE);
  nlohmann::json table = nlohmann::json::parse(in);
  std::map<std::string, int> rounds;
  for (auto& [key, value] : table.items()) rounds[key] = std::max(1, static_cast<int>(value.get<double>() * scale));
  return rounds;
}

// Collects the samples of each figure and writes them with the peer's name.
class Results {
 public:
  explicit Results(std::string peer) { json_["peer"] = std::move(peer); }
  void Add(const std::string& figure, double value) { json_["samples"][figure].push_back(value); }
  void Info(const std::string& key, nlohmann::json value) { json_["info"][key] = std::move(value); }
  void Write(const std::string& path) const { std::ofstream(path) << json_.dump(1) << '\n'; }

 private:
  nlohmann::json json_;
};

// Runs `round` `warmUp` times unmeasured, then `count` times measured (milliseconds).
template <class Round>
void Measure(Results& results, const std::string& figure, int warmUp, int count, Round round) {
  for (int i = 0; i < warmUp; ++i) round(i);
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    round(warmUp + i);
    results.Add(figure, MillisecondsSince(start));
  }
}

// A "Name:   1234 kB" line of a /proc status-like file, in kB (0 when missing).
inline long ProcField(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  }
  return 0;
}

inline std::vector<int> Descendants(int root) {
  std::map<int, std::vector<int>> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      int pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
      std::string stat;
      std::getline(in, stat);
      // The command name may hold blanks and parentheses: the fields start after the last ')'.
      size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(stat.substr(close + 2));
      std::string state;
      int parent = 0;
      fields >> state >> parent;
      children[parent].push_back(pid);
    }
    closedir(proc);
  }
  std::vector<int> out, queue{root};
  while (!queue.empty()) {
    int pid = queue.back();
    queue.pop_back();
    for (int child : children[pid]) {
      out.push_back(child);
      queue.push_back(child);
    }
  }
  return out;
}

// The host's peak resident set and the summed resident and proportional sets of every process it
// started (the browser and its helpers), in MiB.
inline void RecordMemory(Results& results, const std::string& suffix) {
  results.Add("host_hwm_" + suffix, ProcField("/proc/self/status", "VmHWM") / 1024.0);
  long rss = 0, pss = 0;
  std::vector<int> pids = Descendants(getpid());
  for (int pid : pids) {
    rss += ProcField("/proc/" + std::to_string(pid) + "/status", "VmRSS");
    pss += ProcField("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss");
  }
  results.Add("browser_rss_" + suffix, rss / 1024.0);
  results.Add("browser_pss_" + suffix, pss / 1024.0);
  results.Info("processes_" + suffix, pids.size());
}

// The pages every peer loads from the shared server.
inline std::string PageUrl(const Options& o, int round) { return o.origin + "/page.html?n=" + std::to_string(round); }
inline std::string BigPageUrl(const Options& o, int megabytes) { return o.origin + "/big.html?mb=" + std::to_string(megabytes); }

// Lets the browser's processes settle after the last page load before a memory reading.
inline void Settle() { std::this_thread::sleep_for(std::chrono::seconds(2)); }

}  // namespace lumiq::bench

// The one main of all benchmarks. It runs Google Benchmark as usual (every
// --benchmark_* flag works) and, after the normal report, prints one line per
// pair of benchmarks named "<case>/jox" and "<case>/peer":
//
//   <case>: jox X MB/s, peer Y MB/s, ratio X/Y
//
// The figure is bytes per second when the benchmark sets bytes processed
// (MB = 10^6 bytes), else items per second, else the real time per iteration;
// the ratio is always "higher is better for jox" (peer time / jox time for
// times). Times are CPU times, as the rates are, unless real time was asked
// for. With repetitions the median is used when it is reported, else the
// mean. A "/jox" benchmark without a peer gets a line of its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class Metric { Bytes, Items, Time };

struct Measurement {
  Metric metric = Metric::Time;
  std::vector<double> iterations;               // one value per repetition
  std::map<std::string, double> aggregates;     // "median", "mean", ...

  double value() const {
    if (aggregates.count("median")) return aggregates.at("median");
    if (aggregates.count("mean")) return aggregates.at("mean");
    double sum = 0;
    for (double v : iterations) sum += v;
    return iterations.empty() ? 0 : sum / static_cast<double>(iterations.size());
  }
  bool present() const { return !iterations.empty() || !aggregates.empty(); }
};

struct Pair {
  Measurement jox, peer;
};

// Splits "crc32/jox/1024" into the case "crc32/1024" and the side "jox".
bool splitName(const std::string& name, std::string* caseName, std::string* side) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1) {
    parts.push_back(name.substr(start, slash - start));
  }
  parts.push_back(name.substr(start));
  for (size_t i = 0; i < parts.size(); i++) {
    if (parts[i] != "jox" && parts[i] != "peer") continue;
    *side = parts[i];
    caseName->clear();
    for (size_t k = 0; k < parts.size(); k++) {
      if (k == i) continue;
      if (!caseName->empty()) *caseName += "/";
      *caseName += parts[k];
    }
    return true;
  }
  return false;
}

double metricValue(const benchmark::BenchmarkReporter::Run& run, Metric* metric) {
  auto bytes = run.counters.find("bytes_per_second");
  if (bytes != run.counters.end()) {
    *metric = Metric::Bytes;
    return bytes->second.value;
  }
  auto items = run.counters.find("items_per_second");
  if (items != run.counters.end()) {
    *metric = Metric::Items;
    return items->second.value;
  }
  // The time the rate counters use as well: CPU time unless real time was asked for.
  *metric = Metric::Time;
  bool realTime = run.run_name.time_type.find("real_time") != std::string::npos;
  double t = realTime ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
  return t / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

std::string formatValue(Metric metric, double v) {
  char buf[64];
  if (metric == Metric::Bytes) {
    std::snprintf(buf, sizeof(buf), "%.1f MB/s", v / 1e6);
  } else if (metric == Metric::Items) {
    std::snprintf(buf, sizeof(buf), "%.4g items/s", v);
  } else if (v >= 1) {
    std::snprintf(buf, sizeof(buf), "%.3f s", v);
  } else if (v >= 1e-3) {
    std::snprintf(buf, sizeof(buf), "%.3f ms", v * 1e3);
  } else if (v >= 1e-6) {
    std::snprintf(buf, sizeof(buf), "%.3f us", v * 1e6);
  } else {
    std::snprintf(buf, sizeof(buf), "%.3f ns", v * 1e9);
  }
  return buf;
}

// Passes everything to the reporter of the chosen format and keeps the
// figures of the jox/peer benchmarks for the summary.
class PairingReporter : public benchmark::BenchmarkReporter {
 public:
  PairingReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner, bool summaryToOutput)
      : inner_(std::move(inner)), summaryToOutput_(summaryToOutput) {}

  bool ReportContext(const Context& context) override {
    inner_->SetOutputStream(&GetOutputStream());
    inner_->SetErrorStream(&GetErrorStream());
    return inner_->ReportContext(context);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    inner_->ReportRuns(runs);
    for (const Run& run : runs) collect(run);
  }

  void Finalize() override {
    inner_->Finalize();
    printSummary(summaryToOutput_ ? GetOutputStream() : GetErrorStream());
  }

 private:
  void collect(const Run& run) {
    if (run.error_occurred) return;
    std::string caseName, side;
    // Only the name and the arguments: settings such as min_time or
    // repetitions are not part of the case.
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    if (!splitName(name, &caseName, &side)) return;
    if (pairs_.find(caseName) == pairs_.end()) order_.push_back(caseName);
    Measurement& m = side == "jox" ? pairs_[caseName].jox : pairs_[caseName].peer;
    double v = metricValue(run, &m.metric);
    if (run.run_type == Run::RT_Aggregate) {
      m.aggregates[run.aggregate_name] = v;
    } else {
      m.iterations.push_back(v);
    }
  }

  void printSummary(std::ostream& out) const {
    if (order_.empty()) return;
    out << "\n";
    for (const std::string& name : order_) {
      const Pair& p = pairs_.at(name);
      if (!p.jox.present()) continue;
      double jox = p.jox.value();
      out << name << ": jox " << formatValue(p.jox.metric, jox);
      if (p.peer.present() && p.peer.metric == p.jox.metric) {
        double peer = p.peer.value();
        double ratio = p.jox.metric == Metric::Time ? peer / jox : jox / peer;
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%.2f", ratio);
        out << ", peer " << formatValue(p.peer.metric, peer) << ", ratio " << buf;
      }
      out << "\n";
    }
    out.flush();
  }

  std::unique_ptr<benchmark::BenchmarkReporter> inner_;
  bool summaryToOutput_;
  std::map<std::string, Pair> pairs_;
  std::vector<std::string> order_;
};

// The display format asked for on the command line (console by default).
std::string displayFormat(int argc, char** argv) {
  const char* prefix = "--benchmark_format=";
  std::string format = "console";
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) format = argv[i] + std::strlen(prefix);
  }
  return format;
}

}  // namespace

int main(int argc, char** argv) {
  std::string format = displayFormat(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::unique_ptr<benchmark::BenchmarkReporter> inner;
  if (format == "json") {
    inner.reset(new benchmark::JSONReporter());
  } else if (format == "csv") {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    inner.reset(new benchmark::CSVReporter());
#pragma GCC diagnostic pop
  } else {
    inner.reset(new benchmark::ConsoleReporter(benchmark::ConsoleReporter::OO_Tabular));
  }
  // Machine-readable output stays clean: the summary then goes to stderr.
  PairingReporter reporter(std::move(inner), format == "console");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

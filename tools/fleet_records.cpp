// quorvex_fleet_records: writes synthetic records made from one real
// record, for the fleet and history views' tests and benchmarks. A tool of
// the project, not the product.
//
// usage: quorvex_fleet_records TEMPLATE.json DIR N M [SEED]
//        quorvex_fleet_records --rounds TEMPLATE.json DIR ROUNDS SEED PLAN...
//        quorvex_fleet_records --values TEMPLATE.json DIR ROUNDS SEED PLAN...
//
// The first form writes N records of M machine groups, one round:
// DIR/<host>.json for hosts g<group>-n<number>, and DIR/planted.tsv, one
// line "host<TAB>kind<TAB>test" per planted machine, kind one of
//   one_test  slow by 15% in one test (test: its name)
//   whole     slow by 12% in every test (test: "*")
//   slight    slow by 2% in every test, below the 5% floor: must not be found
// Every other machine is noise only.
//
// --rounds writes ROUNDS weekly rounds of one machine type:
// DIR/round-<RR>/<host>.json, round r starting 7 x (r - 1) days after
// 2026-01-05T02:00:00Z. Each PLAN adds machines h<NNNN>:
//   none:COUNT               noise only
//   step:COUNT:FACTOR:ROUND  one test (the machine's number mod 10) is
//                            FACTOR times as fast from round ROUND on
//   outlier:COUNT:FACTOR:ROUND  that test FACTOR times as fast in ROUND only
//   whole:COUNT:FACTOR:ROUND    every test FACTOR times as fast from ROUND on
// DIR/planted.tsv has "host<TAB>kind<TAB>test<TAB>round<TAB>factor" per
// machine ("-" for none, test "*" for whole). --values writes the same
// machines and rounds, from the same random stream, as DIR/values.tsv
// instead of records: one line per record, "host<TAB>round" then per test
// and per index (integer, floating-point) "<TAB>value<TAB>steady", steady 1
// or 0 as the record would give it. Simulations of many series read this
// in a fraction of the time records take.
//
// Noise is shaped like the spread of real records of one machine type: most
// means within 1% of the group's, a heavier tail (one in ten machine-tests
// drawn from twice the spread), cut at 2.5% (the confidence rule keeps a
// mean within 5% of the truth, and back to back runs of one machine moved
// single tests by up to 4%). The same noise stands for one machine's
// records over time: wider than the 0.6% per test that back-to-back runs
// of one build moved by on the development machine. Some tests are
// unstable with a wild mean (no view can judge them) or waited for a CPU
// (busy): the fleet view must not call either slow, and the history view
// must not take either for a level.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// splitmix64: the same stream on every compiler and library.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Box-Muller; one of the pair is thrown away for simplicity.
  double normal() {
    const double u = 1.0 - uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * uniform());
  }
};

constexpr double noise_spread = 0.007;
constexpr double noise_cut = 0.025;
constexpr int test_count = 10;
constexpr double integer_exponent = 0.142857;
constexpr double float_exponent = 0.33333;

double noise(Random& random) {
  const double spread = random.uniform() < 0.1 ? 2.0 * noise_spread : noise_spread;
  return 1.0 + std::fmax(-noise_cut, std::fmin(noise_cut, spread * random.normal()));
}

int usage() {
  std::fprintf(stderr,
               "usage: quorvex_fleet_records TEMPLATE.json DIR N M [SEED]\n"
               "       quorvex_fleet_records --rounds|--values TEMPLATE.json DIR ROUNDS "
               "SEED PLAN...\n");
  return 1;
}

// Scales a test's mean, index and kept scores by `factor`.
void scale_test(json& test, double factor) {
  for (const char* key : {"mean", "index"}) test[key] = test[key].get<double>() * factor;
  for (const char* key : {"scores", "kept"}) {
    for (json& score : test[key]) score = score.get<double>() * factor;
  }
}

// Now and then a test of an ordinary machine was unstable or disturbed, and
// its mean is far off: the views must not judge it. Returns the factor the
// test's mean takes on, 1 for most; `steady` tells whether the record's
// test stays steady.
// `test` may be null when only the factor is wanted.
double wild(Random& random, json* test_or_null, bool& steady) {
  steady = true;
  const double roll = random.uniform();
  if (roll < 0.02) {
    if (test_or_null != nullptr) (*test_or_null)["stable"] = false;
    steady = false;
    return 0.7;
  }
  if (roll < 0.03 && test_or_null == nullptr) {
    steady = false;
    return 0.75;
  }
  if (roll < 0.03) {
    // Every run waited a quarter of its wall time for a CPU (the machine
    // was busy): the mean is 25% off by wall time, in line by time on the
    // CPU, so the fleet view lists it as busy, not slow.
    for (json& run : (*test_or_null)["disturbance"]) {
      const double wall = run["wall"].get<double>();
      run["cpu"] = wall * 0.75;
      run["wait"] = wall * 0.25;
      run["steal"] = 0.0;
      run["stopped"] = 0.0;
      run["disturbance"] = 0.25;
      run["disturbed"] = true;
    }
    steady = false;
    return 0.75;
  }
  return 1.0;
}

// Scales each group's overall index by the geometric mean of its tests'
// factors, as the record's writer would have computed it; returns the
// integer and floating-point factors.
void overall_scales(const json& record, const double (&factors)[test_count],
                    double (&scales)[2]) {
  for (const bool is_float : {false, true}) {
    double product = 1.0;
    for (int t = 0; t < test_count; ++t) {
      if ((record["tests"][t]["group"] == "float") == is_float) product *= factors[t];
    }
    scales[is_float] = std::pow(product, is_float ? float_exponent : integer_exponent);
  }
}

void scale_overall(json& record, const double (&factors)[test_count]) {
  double scales[2];
  overall_scales(record, factors, scales);
  for (const char* group_name : {"integer", "float"}) {
    json& overall = record["overall"][group_name];
    for (const char* key : {"index", "low", "high"}) {
      overall[key] = overall[key].get<double>() * scales[group_name[0] == 'f'];
    }
  }
}

std::string read_text(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Plan {
  std::string kind;
  long count = 0;
  double factor = 1.0;
  long round = 0;
};

bool parse_plan(const std::string& text, Plan& plan) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos;
       start = colon + 1) {
    parts.push_back(text.substr(start, colon - start));
  }
  parts.push_back(text.substr(start));
  plan.kind = parts[0];
  if (parts.size() < 2) return false;
  plan.count = std::atol(parts[1].c_str());
  if (plan.kind == "none") return parts.size() == 2 && plan.count > 0;
  if (parts.size() != 4 ||
      (plan.kind != "step" && plan.kind != "outlier" && plan.kind != "whole")) {
    return false;
  }
  plan.factor = std::atof(parts[2].c_str());
  plan.round = std::atol(parts[3].c_str());
  return plan.count > 0 && plan.factor > 0.0 && plan.round >= 1;
}

// "2026-01-05T02:00:00+00:00" plus `days`.
std::string round_time(long days) {
  const std::time_t start = 1767578400;  // 2026-01-05T02:00:00Z
  const std::time_t when = start + static_cast<std::time_t>(days) * 86400;
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &parts);
  return text;
}

int rounds_main(int argc, char** argv, bool values_only) {
  if (argc < 7) return usage();
  const json base = json::parse(read_text(argv[2]), nullptr, false);
  if (base.is_discarded() || !base.is_object()) {
    std::fprintf(stderr, "quorvex_fleet_records: %s is not a JSON record\n", argv[2]);
    return 1;
  }
  const std::string dir = argv[3];
  const long rounds = std::atol(argv[4]);
  Random random{std::strtoull(argv[5], nullptr, 10)};
  std::vector<Plan> plans;
  for (int i = 6; i < argc; ++i) {
    Plan plan;
    if (!parse_plan(argv[i], plan)) {
      std::fprintf(stderr, "quorvex_fleet_records: bad plan %s\n", argv[i]);
      return usage();
    }
    plans.push_back(plan);
  }
  if (rounds < 1) return usage();
  std::ofstream planted(dir + "/planted.tsv");
  std::ofstream values;
  if (values_only) values.open(dir + "/values.tsv");
  values.precision(10);
  if (!planted || (values_only && !values)) {
    std::fprintf(stderr, "quorvex_fleet_records: cannot write in %s\n", dir.c_str());
    return 1;
  }
  // Every machine's plan, in host order.
  std::vector<const Plan*> machines;
  for (const Plan& plan : plans) {
    for (long i = 0; i < plan.count; ++i) machines.push_back(&plan);
  }
  for (std::size_t m = 0; m < machines.size(); ++m) {
    char host[32];
    std::snprintf(host, sizeof host, "h%04zu", m);
    const Plan& plan = *machines[m];
    const int test = static_cast<int>(m % test_count);
    planted << host << '\t' << plan.kind << '\t'
            << (plan.kind == "none"    ? "-"
                : plan.kind == "whole" ? "*"
                                       : base["tests"][test]["name"].get<std::string>())
            << '\t' << plan.round << '\t' << plan.factor << '\n';
  }
  for (long round = 1; round <= rounds; ++round) {
    char round_dir[32];
    std::snprintf(round_dir, sizeof round_dir, "round-%02ld", round);
    const std::string directory = dir + "/" + round_dir;
    if (!values_only && mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "quorvex_fleet_records: cannot make %s\n", directory.c_str());
      return 1;
    }
    for (std::size_t m = 0; m < machines.size(); ++m) {
      char host[32];
      std::snprintf(host, sizeof host, "h%04zu", m);
      const Plan& plan = *machines[m];
      const int planted_test = static_cast<int>(m % test_count);
      const bool on = plan.kind == "outlier" ? round == plan.round
                                             : plan.kind != "none" && round >= plan.round;
      // Values only: the factors from the same random stream, no record.
      json record = values_only ? json() : base;
      double factors[test_count];
      bool steady[test_count];
      for (int t = 0; t < test_count; ++t) {
        json* test = values_only ? nullptr : &record["tests"][t];
        double factor = noise(random) * wild(random, test, steady[t]);
        if (on && (plan.kind == "whole" || t == planted_test)) factor *= plan.factor;
        factors[t] = factor;
        if (test != nullptr) scale_test(*test, factor);
      }
      if (values_only) {
        double scales[2];
        overall_scales(base, factors, scales);
        values << host << '\t' << round;
        bool group_steady[2] = {true, true};
        for (int t = 0; t < test_count; ++t) {
          const json& test = base["tests"][t];
          values << '\t' << test["mean"].get<double>() * factors[t] << '\t' << steady[t];
          if (!steady[t]) group_steady[test["group"] == "float"] = false;
        }
        values << '\t' << base["overall"]["integer"]["index"].get<double>() * scales[0]
               << '\t' << group_steady[0] << '\t'
               << base["overall"]["float"]["index"].get<double>() * scales[1] << '\t'
               << group_steady[1] << '\n';
        continue;
      }
      record["machine"]["host"] = host;
      record["machine"]["machine_id"] = nullptr;
      record["start_time"] = round_time(7 * (round - 1));
      record["end_time"] = round_time(7 * (round - 1));
      scale_overall(record, factors);
      const std::string file = directory + "/" + host + ".json";
      std::ofstream out(file);
      out << record.dump(1) << '\n';
      if (!out) {
        std::fprintf(stderr, "quorvex_fleet_records: cannot write %s\n", file.c_str());
        return 1;
      }
    }
  }
  return planted && (!values_only || values) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--rounds" || std::string(argv[1]) == "--values")) {
    return rounds_main(argc, argv, std::string(argv[1]) == "--values");
  }
  if (argc < 5 || argc > 6) return usage();
  const json base = json::parse(read_text(argv[1]), nullptr, false);
  if (base.is_discarded() || !base.is_object()) {
    std::fprintf(stderr, "quorvex_fleet_records: %s is not a JSON record\n", argv[1]);
    return 1;
  }
  const std::string dir = argv[2];
  const long count = std::atol(argv[3]);
  const long groups = std::atol(argv[4]);
  Random random{argc == 6 ? std::strtoull(argv[5], nullptr, 10) : 1};
  if (count < 1 || groups < 1 || count < 4 * groups) return usage();

  std::ofstream planted(dir + "/planted.tsv");
  if (!planted) {
    std::fprintf(stderr, "quorvex_fleet_records: cannot write %s/planted.tsv\n",
                 dir.c_str());
    return 1;
  }
  for (long i = 0; i < count; ++i) {
    const long group = i % groups;
    const long number = i / groups;
    const std::string host = "g" + std::to_string(group) + "-n" + std::to_string(number);
    json record = base;
    record["machine"]["host"] = host;
    record["machine"]["machine_id"] = nullptr;
    record["machine"]["cpu_model"] = "Synthetic CPU " + std::to_string(group);
    // Each group its own speed, so groups must not be mixed.
    const double group_speed = 1.0 + 0.25 * static_cast<double>(group);
    // The first machines of each group are the planted ones.
    const char* kind = number == 0   ? "one_test"
                       : number == 1 ? "whole"
                       : number == 2 ? "slight"
                                     : "";
    const int slow_test = static_cast<int>(group % test_count);
    double factors[test_count];
    for (int t = 0; t < test_count; ++t) {
      double factor = group_speed * noise(random);
      if (number == 0 && t == slow_test) factor *= 0.85;
      if (number == 1) factor *= 0.88;
      if (number == 2) factor *= 0.98;
      json& test = record["tests"][t];
      if (number > 2) {
        bool steady = true;
        factor *= wild(random, &test, steady);
      }
      factors[t] = factor;
      scale_test(test, factor);
    }
    scale_overall(record, factors);
    std::ofstream out(dir + "/" + host + ".json");
    out << record.dump(1) << '\n';
    if (!out) {
      std::fprintf(stderr, "quorvex_fleet_records: cannot write %s/%s.json\n",
                   dir.c_str(), host.c_str());
      return 1;
    }
    if (kind[0] != '\0') {
      planted << host << '\t' << kind << '\t'
              << (number == 0 ? record["tests"][slow_test]["name"].get<std::string>()
                              : "*")
              << '\n';
    }
  }
  return planted ? 0 : 1;
}

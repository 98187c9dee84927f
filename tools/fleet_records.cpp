// quorvex_fleet_records: writes N synthetic records of M machine groups,
// made from one real record, with planted slow machines, for the fleet
// view's scale test and benchmark. A tool of the project, not the product.
//
// usage: quorvex_fleet_records TEMPLATE.json DIR N M [SEED]
//
// Writes DIR/<host>.json for hosts g<group>-n<number>, and DIR/planted.tsv:
// one line "host<TAB>kind<TAB>test" per planted machine, kind one of
//   one_test  slow by 15% in one test (test: its name)
//   whole     slow by 12% in every test (test: "*")
//   slight    slow by 2% in every test, below the 5% floor: must not be found
// Every other machine is noise only. Noise is shaped like the spread of
// real records of one machine type: most means within 1% of the group's,
// a heavier tail (one in ten machine-tests drawn from twice the spread), cut
// at 2.5% (the confidence rule keeps a mean within 5% of the truth, and back
// to back runs of one machine moved single tests by up to 4%). Some tests are
// unstable with a wild mean (the view cannot judge them) or waited for a CPU
// (busy): the view must not call either slow.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  std::fprintf(stderr, "usage: quorvex_fleet_records TEMPLATE.json DIR N M [SEED]\n");
  return 1;
}

// Scales a test's mean, index and kept scores by `factor`.
void scale_test(json& test, double factor) {
  for (const char* key : {"mean", "index"}) test[key] = test[key].get<double>() * factor;
  for (const char* key : {"scores", "kept"}) {
    for (json& score : test[key]) score = score.get<double>() * factor;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) return usage();
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  const json base = json::parse(text.str(), nullptr, false);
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
      // Now and then a test of an ordinary machine was unstable or
      // disturbed, and its mean is far off: the view must not call it slow.
      if (number > 2) {
        const double roll = random.uniform();
        if (roll < 0.02) {
          test["stable"] = false;
          factor *= 0.7;
        } else if (roll < 0.03) {
          // Every run waited a quarter of its wall time for a CPU (the
          // machine was busy): the mean is 25% off by wall time, in line by
          // time on the CPU, so the view lists it as busy, not slow.
          for (json& run : test["disturbance"]) {
            const double wall = run["wall"].get<double>();
            run["cpu"] = wall * 0.75;
            run["wait"] = wall * 0.25;
            run["steal"] = 0.0;
            run["stopped"] = 0.0;
            run["disturbance"] = 0.25;
            run["disturbed"] = true;
          }
          factor *= 0.75;
        }
      }
      factors[t] = factor;
      scale_test(test, factor);
    }
    for (const char* group_name : {"integer", "float"}) {
      const bool is_float = group_name[0] == 'f';
      double product = 1.0;
      for (int t = 0; t < test_count; ++t) {
        if ((record["tests"][t]["group"] == "float") == is_float) product *= factors[t];
      }
      const double scale =
          std::pow(product, is_float ? float_exponent : integer_exponent);
      json& overall = record["overall"][group_name];
      for (const char* key : {"index", "low", "high"}) {
        overall[key] = overall[key].get<double>() * scale;
      }
    }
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

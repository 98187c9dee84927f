// Comparing run records: ratios with 95% intervals, verdicts, the
// comparability check and the fleet table's order.
#include "compare/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

double mean_of(const std::vector<double>& values) {
  double sum = 0.0;
  for (double value : values) sum += value;
  return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// The squared relative standard error of the mean of `scores`:
// var(ln mean) ~ s^2 / (n mean^2) by the delta method. False when the
// scores' mean is 0 (no relative error exists).
bool relative_variance(const std::vector<double>& scores, double& variance) {
  const double mean = mean_of(scores);
  if (!(mean > 0.0)) return false;
  double squares = 0.0;
  for (double score : scores) squares += (score - mean) * (score - mean);
  const double n = static_cast<double>(scores.size());
  variance = squares / (n - 1.0) / (n * mean * mean);
  return std::isfinite(variance);
}

bool group_unstable(const Record& record, bool is_float) {
  for (const RecordTest& test : record.tests) {
    if (test.finished && test.is_float == is_float && !test.stable) return true;
  }
  return false;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string optional_quoted(const OptionalText& text) {
  return text.present ? quoted(text.text) : "(unknown)";
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Settings that only choose where and how the results are shown.
bool output_only(const std::string& keyword) {
  return keyword == "OUTFILE" || keyword == "JSONFILE" || keyword == "ALLSTATS" ||
         keyword == "QUIET";
}

const std::string* keyword_value(const Record& record, const std::string& keyword) {
  for (const RecordKeyword& entry : record.keywords) {
    if (entry.keyword == keyword) return &entry.value;
  }
  return nullptr;
}

std::string setting_text(const std::string* value) {
  if (value == nullptr) return "(not set)";
  return value->empty() ? "(empty)" : *value;
}

std::string training_text(const Record& record) {
  std::string text = record.training_source;
  if (record.training_sha256.present) text += " sha256 " + record.training_sha256.text;
  return text;
}

// Collects difference lines in the form "what: x (A), y (B)".
struct Differences {
  const std::string& base_name;
  const std::string& other_name;
  std::vector<std::string>& lines;

  bool add(const std::string& what, const std::string& base, const std::string& other) {
    if (base == other) return false;
    lines.push_back(what + ": " + base + " (" + base_name + "), " + other + " (" +
                    other_name + ")");
    return true;
  }
};

void list_per_record(std::vector<std::string>& lines, const std::string& what,
                     const std::vector<std::string>& base, const std::string& base_name,
                     const std::vector<std::string>& other,
                     const std::string& other_name) {
  if (!base.empty()) lines.push_back(what + " in " + base_name + ": " + joined(base));
  if (!other.empty()) lines.push_back(what + " in " + other_name + ": " + joined(other));
}

std::vector<std::string> failed_tests(const Record& record) {
  std::vector<std::string> names;
  for (const RecordTest& test : record.tests) {
    if (test.validation != "failed") continue;
    names.push_back(test.name + (test.validation_detail.present
                                     ? " (" + test.validation_detail.text + ")"
                                     : ""));
  }
  return names;
}

std::vector<std::string> unstable_tests(const Record& record) {
  std::vector<std::string> names;
  for (const RecordTest& test : record.tests) {
    if (test.finished && !test.stable) names.push_back(test.name);
  }
  return names;
}

std::vector<std::string> tests_missing_from(const Record& record, const Record& other) {
  std::vector<std::string> names;
  for (const RecordTest& test : record.tests) {
    if (test.finished && record_find_test(other, test.name) == nullptr) {
      names.push_back(test.name);
    }
  }
  return names;
}

}  // namespace

double compare_t975(double df) {
  // Two-sided 95% points of Student's t for 1 to 30 degrees of freedom.
  static const double table[30] = {
      12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
      2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
      2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
  if (!(df >= 1.0)) return table[0];
  // The small allowance keeps a df that should be whole but came out a hair
  // below it, such as 7.9999999999, in its row.
  if (df < 31.0) return table[static_cast<int>(df + 1e-9) - 1];
  // Beyond the table the Cornish-Fisher expansion around the normal quantile
  // is good to three decimals.
  const double z = 1.959964;
  const double z3 = z * z * z;
  const double z5 = z3 * z * z;
  return z + (z3 + z) / (4.0 * df) + (5.0 * z5 + 16.0 * z3 + 3.0 * z) / (96.0 * df * df);
}

// Why not a bootstrap: a record holds 5 to 10 raw scores per test, and the
// percentile bootstrap of a mean from so few values is too narrow (it acts
// like a normal interval with the n-1 divisor dropped: about 1.75 standard
// errors instead of t's 2.78 for five scores), which would turn noise into
// faster/slower verdicts. Instead the interval works on logarithms, where a
// ratio is a difference: ln(mean_b / mean_a) has the variance
// s_a^2 / (n_a m_a^2) + s_b^2 / (n_b m_b^2) by the delta method, and the
// 95% point comes from Student's t with the Welch-Satterthwaite degrees of
// freedom, since the two runs' spreads differ. The result is deterministic
// and exact for normal scores.
//
// The spread comes from all raw scores, not the five kept ones: the runner
// keeps the scores that agree best, so their spread understates the noise.
// The centre is the ratio of the means the records report, which is the
// ratio of their indexes.
RatioInterval compare_scores(const std::vector<double>& scores_a, double mean_a,
                             const std::vector<double>& scores_b, double mean_b) {
  RatioInterval result;
  double variance_a = 0.0;
  double variance_b = 0.0;
  if (!(mean_a > 0.0) || !(mean_b > 0.0) || scores_a.size() < 2 || scores_b.size() < 2 ||
      !relative_variance(scores_a, variance_a) ||
      !relative_variance(scores_b, variance_b)) {
    return result;
  }
  result.ratio = mean_b / mean_a;
  result.defined = std::isfinite(result.ratio) && result.ratio > 0.0;
  if (!result.defined) return result;
  const double variance = variance_a + variance_b;
  if (!(variance > 0.0)) {
    result.low = result.high = result.ratio;
    return result;
  }
  const double df_a = static_cast<double>(scores_a.size() - 1);
  const double df_b = static_cast<double>(scores_b.size() - 1);
  const double df = variance * variance /
                    (variance_a * variance_a / df_a + variance_b * variance_b / df_b);
  const double half = compare_t975(df) * std::sqrt(variance);
  result.low = result.ratio * std::exp(-half);
  result.high = result.ratio * std::exp(half);
  return result;
}

// The overall interval comes from the records' own low and high. The writer
// builds them on logarithms (ln high - ln index = ln index - ln low = H, the
// 95% half-width of ln index); two independent runs' log errors add in
// quadrature, so the ratio's half-width is sqrt(H_a^2 + H_b^2). This uses
// what each record states about its own index and stays right when the two
// records ran different sets of tests, where per-test ratios would not add
// up to the ratio of the indexes.
RatioInterval compare_overall(const RecordOverall& a, const RecordOverall& b) {
  RatioInterval result;
  if (!a.present || !b.present || !(a.index > 0.0) || !(b.index > 0.0)) return result;
  const auto log_half = [](const RecordOverall& overall) {
    if (!(overall.low > 0.0)) return std::numeric_limits<double>::infinity();
    return 0.5 * std::log(overall.high / overall.low);
  };
  const double half_a = log_half(a);
  const double half_b = log_half(b);
  result.ratio = b.index / a.index;
  result.defined = std::isfinite(result.ratio) && result.ratio > 0.0;
  if (!result.defined) return result;
  if (!std::isfinite(half_a) || !std::isfinite(half_b)) {
    result.low = 0.0;
    result.high = std::numeric_limits<double>::infinity();
    return result;
  }
  const double half = std::sqrt(half_a * half_a + half_b * half_b);
  result.low = result.ratio * std::exp(-half);
  result.high = result.ratio * std::exp(half);
  return result;
}

Verdict compare_verdict(const RatioInterval& interval, bool unstable) {
  if (unstable) return Verdict::unstable;
  if (!interval.defined) return Verdict::undefined;
  if (interval.low >= 1.0 + compare_same_band &&
      interval.ratio >= 1.0 + compare_resolution) {
    return Verdict::faster;
  }
  if (interval.high <= 1.0 - compare_same_band &&
      interval.ratio <= 1.0 / (1.0 + compare_resolution)) {
    return Verdict::slower;
  }
  return Verdict::same;
}

const char* compare_verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::faster: return "faster";
    case Verdict::slower: return "slower";
    case Verdict::same: return "same";
    case Verdict::unstable: return "unstable";
    case Verdict::undefined: break;
  }
  return "n/a";
}

std::vector<PairRow> compare_pair(const Record& a, const Record& b) {
  std::vector<PairRow> rows;
  for (const RecordTest& test_a : a.tests) {
    if (!test_a.finished) continue;
    const RecordTest* test_b = record_find_test(b, test_a.name);
    if (test_b == nullptr) continue;
    PairRow row;
    row.name = test_a.name;
    row.value_a = test_a.mean;
    row.value_b = test_b->mean;
    row.interval =
        compare_scores(test_a.scores, test_a.mean, test_b->scores, test_b->mean);
    row.verdict = compare_verdict(row.interval, !test_a.stable || !test_b->stable);
    rows.push_back(row);
  }
  const struct {
    const char* name;
    bool is_float;
    const RecordOverall& a;
    const RecordOverall& b;
  } groups[] = {{"INTEGER INDEX", false, a.integer_overall, b.integer_overall},
                {"FLOATING-POINT INDEX", true, a.float_overall, b.float_overall}};
  for (const auto& group : groups) {
    if (!group.a.present || !group.b.present) continue;
    PairRow row;
    row.name = group.name;
    row.overall = true;
    row.value_a = group.a.index;
    row.value_b = group.b.index;
    if (compare_same_group(a, b, group.is_float)) {
      row.interval = compare_overall(group.a, group.b);
    }
    row.verdict = compare_verdict(row.interval, group_unstable(a, group.is_float) ||
                                                    group_unstable(b, group.is_float));
    rows.push_back(row);
  }
  return rows;
}

double compare_probe_rate(const Record& record) {
  std::vector<double> rates;
  for (const RecordTest& test : record.tests) {
    rates.insert(rates.end(), test.probe_rates.begin(), test.probe_rates.end());
  }
  if (rates.empty()) return 0.0;
  std::sort(rates.begin(), rates.end());
  const std::size_t middle = rates.size() / 2;
  return rates.size() % 2 == 1 ? rates[middle]
                               : 0.5 * (rates[middle - 1] + rates[middle]);
}

bool compare_same_group(const Record& a, const Record& b, bool is_float) {
  for (const Record* one : {&a, &b}) {
    const Record& other = one == &a ? b : a;
    for (const RecordTest& test : one->tests) {
      if (test.finished && test.is_float == is_float &&
          record_find_test(other, test.name) == nullptr) {
        return false;
      }
    }
  }
  return true;
}

std::vector<std::string> compare_common_tests(const Record& a, const Record& b) {
  std::vector<std::string> names;
  for (const RecordTest& test : a.tests) {
    if (test.finished && record_find_test(b, test.name) != nullptr)
      names.push_back(test.name);
  }
  return names;
}

Comparability compare_check(const Record& base, const Record& other,
                            const std::string& base_name, const std::string& other_name) {
  Comparability check;
  std::vector<std::string>& lines = check.differences;
  Differences diff{base_name, other_name, lines};

  // The run itself.
  const Record* const both[] = {&base, &other};
  const std::string* const names[] = {&base_name, &other_name};
  for (int i = 0; i < 2; ++i) {
    if (both[i]->status == "complete") continue;
    lines.push_back("the run of " + *names[i] + " is " + both[i]->status +
                    (both[i]->message.present ? ": " + both[i]->message.text : ""));
  }

  // The program and how it was built.
  bool work = false;
  work |= diff.add("program version", base.version, other.version);
  work |= diff.add("source revision", optional_quoted(base.revision),
                   optional_quoted(other.revision));
  work |= diff.add("compiler", quoted(base.compiler), quoted(other.compiler));
  work |= diff.add("compiler version", quoted(base.compiler_version),
                   quoted(other.compiler_version));
  work |= diff.add("build type", quoted(base.build_type), quoted(other.build_type));
  work |= diff.add("compiler flags", quoted(base.flags), quoted(other.flags));
  work |= diff.add("architecture", quoted(base.architecture), quoted(other.architecture));
  work |= diff.add("instruction-set features", "[" + joined(base.features) + "]",
                   "[" + joined(other.features) + "]");
  const auto on_off = [](bool on) { return std::string(on ? "on" : "off"); };
  work |= diff.add("assertions", on_off(base.assertions), on_off(other.assertions));
  work |= diff.add("sanitizers", on_off(base.sanitizers), on_off(other.sanitizers));

  // The work it was given: every setting but the output-only ones, the
  // baseline's first, then those only the other record has.
  std::vector<std::string> keywords;
  for (const Record* record : both) {
    for (const RecordKeyword& entry : record->keywords) {
      if (!output_only(entry.keyword) &&
          std::find(keywords.begin(), keywords.end(), entry.keyword) == keywords.end()) {
        keywords.push_back(entry.keyword);
      }
    }
  }
  for (const std::string& keyword : keywords) {
    work |= diff.add("setting " + keyword, setting_text(keyword_value(base, keyword)),
                     setting_text(keyword_value(other, keyword)));
  }
  work |= diff.add("training set", training_text(base), training_text(other));
  work |= diff.add("copies", std::to_string(base.copies), std::to_string(other.copies));
  check.same_work = !work;

  // The machine.
  bool machine = false;
  machine |=
      diff.add("CPU", optional_quoted(base.cpu_model), optional_quoted(other.cpu_model));
  machine |= diff.add("logical CPUs", std::to_string(base.logical_cpus),
                      std::to_string(other.logical_cpus));
  check.same_machine = !machine;
  diff.add("memory bytes", std::to_string(base.memory_bytes),
           std::to_string(other.memory_bytes));
  diff.add("operating system", quoted(base.os), quoted(other.os));
  diff.add("frequency governor", optional_quoted(base.governor),
           optional_quoted(other.governor));

  // What went wrong or was doubtful in each run.
  const std::vector<std::string> failed_base = failed_tests(base);
  const std::vector<std::string> failed_other = failed_tests(other);
  check.validation_failed = !failed_base.empty() || !failed_other.empty();
  list_per_record(lines, "validation failed", failed_base, base_name, failed_other,
                  other_name);
  for (int i = 0; i < 2; ++i) {
    for (const std::string& warning : both[i]->warnings) {
      lines.push_back("warning in " + *names[i] + ": " + warning);
    }
  }
  list_per_record(lines, "speed unstable (stable=false)", unstable_tests(base), base_name,
                  unstable_tests(other), other_name);
  list_per_record(lines, "finished only", tests_missing_from(base, other), base_name,
                  tests_missing_from(other, base), other_name);
  const char* const group_names[] = {"integer", "floating-point"};
  for (bool is_float : {false, true}) {
    const RecordOverall& one = is_float ? base.float_overall : base.integer_overall;
    const RecordOverall& two = is_float ? other.float_overall : other.integer_overall;
    if (one.present && two.present && !compare_same_group(base, other, is_float)) {
      lines.push_back(std::string("the ") + group_names[is_float] +
                      " indexes cover different tests, so they are not compared");
    }
  }

  // The probe does the same fixed work in every record, so on one machine
  // its speed should not move: when it does, the host itself was slower.
  const double probe_base = compare_probe_rate(base);
  const double probe_other = compare_probe_rate(other);
  if (check.same_machine && probe_base > 0.0 && probe_other > 0.0 &&
      std::max(probe_base, probe_other) / std::min(probe_base, probe_other) > 1.10) {
    check.host_speed_changed = true;
    check.host_speed =
        "The host ran at different speeds: the stability probe's typical rate "
        "is " +
        fixed(probe_base, 0) + "/s in " + base_name + " and " + fixed(probe_other, 0) +
        "/s in " + other_name + " (" + other_name + "/" + base_name + " " +
        fixed(probe_other / probe_base, 2) +
        "), so score differences of that size come from the host, "
        "not from the runs.";
  }

  if (!check.same_work || check.validation_failed) {
    std::string reasons;
    if (!check.same_work)
      reasons = "the program, its build or the work it was given differ";
    if (check.validation_failed) {
      reasons += std::string(reasons.empty() ? "" : ", and ") +
                 "a workload failed its validation";
    }
    check.summary = "Not like for like: " + reasons +
                    " (see above), so a difference in scores may come from that" +
                    (check.same_machine ? "." : " and not only from the machines.");
  } else if (!check.same_machine) {
    check.summary =
        "Like for like apart from the machine: the same program, build and settings ran "
        "on "
        "different machines.";
  } else {
    check.summary =
        "Like for like: the same program, build and settings on the same machine.";
  }
  return check;
}

FleetTable compare_fleet(const std::vector<Record>& records) {
  FleetTable table;
  for (const Record& record : records) {
    for (const RecordTest& test : record.tests) {
      if (test.finished && std::find(table.tests.begin(), table.tests.end(), test.name) ==
                               table.tests.end()) {
        table.tests.push_back(test.name);
      }
    }
  }
  for (std::size_t i = 0; i < records.size(); ++i) table.order.push_back(i);
  std::stable_sort(table.order.begin(), table.order.end(),
                   [&](std::size_t x, std::size_t y) {
                     const RecordOverall& a = records[x].integer_overall;
                     const RecordOverall& b = records[y].integer_overall;
                     if (a.present != b.present) return a.present;
                     return a.present && a.index > b.index;
                   });
  return table;
}

// Fuzz target: quorvex-compare's record reader, then the whole comparison
// and every rendering on two records: the input split at its first NUL
// byte, or one record compared with itself when there is none.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "compare/compare.h"
#include "compare/record.h"
#include "compare/render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view first = input.substr(0, split);
  const std::string_view second =
      split == std::string_view::npos ? first : input.substr(split + 1);
  std::vector<Record> records(2);
  std::string error;
  if (!record_parse(first, records[0], error)) {
    if (error.empty()) std::abort();  // every refusal says why
    return 0;
  }
  if (!record_parse(second, records[1], error)) return 0;
  records[0].label = "a";
  records[1].label = "b";

  const Record& a = records[0];
  const Record& b = records[1];
  for (const PairRow& row : compare_pair(a, b)) {
    // An interval holds its ratio.
    if (row.interval.defined && !(row.interval.low <= row.interval.ratio &&
                                  row.interval.ratio <= row.interval.high)) {
      if (!std::isnan(row.interval.ratio)) std::abort();
    }
  }
  HtmlPage page;
  page.records = render_records_table({&a, &b}, {"A: a", "B: b"});
  page.checks.push_back({"B against A", compare_check(a, b, "A", "B")});
  page.table = render_pair_table(compare_pair(a, b));
  page.chart = chart_layout({&a, &b}, {"a", "b"});
  const std::string html = render_html(page);
  const std::string text = render_text(page.table, "  ") + render_csv(page.table) +
                           render_check_text("check", page.checks[0].check);
  // Nothing from a record opens an element of its own.
  if (html.find("<script") != std::string::npos) std::abort();

  records.push_back(a);
  const FleetTable fleet = compare_fleet(records);
  if (fleet.order.size() != records.size()) std::abort();
  render_text(render_fleet_table(records, fleet), "");
  if (text.empty()) std::abort();
  return 0;
}

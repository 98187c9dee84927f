// Fuzz target: quorvex-compare's record reader, then the whole comparison,
// the fleet view and every rendering on two records: the input split at its
// first NUL byte, or one record compared with itself when there is none.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "compare/common/compare.h"
#include "compare/fleet/fleet.h"
#include "compare/fleet/fleet_render.h"
#include "compare/common/record.h"
#include "compare/common/render.h"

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
  const IndexTable table = compare_index_table(records);
  if (table.order.size() != records.size()) std::abort();
  render_text(render_index_table(records, table), "");
  if (text.empty()) std::abort();

  // The fleet view over both and a copy of the first under another path:
  // the copy is one machine with the first, and every figure below its
  // threshold is listed once as slow, busy or not judged.
  records[0].path = "a.json";
  records[1].path = "b.json";
  records[2].path = "copy/a.json";
  FleetView view;
  for (const Record& record : records) fleet_add(view, record);
  fleet_finish(view);
  if (view.machines.size() > records.size()) std::abort();
  for (const std::vector<FleetSlow>* list : {&view.slow, &view.busy, &view.unjudged}) {
    for (const FleetSlow& found : *list) {
      if (found.machine >= view.machines.size() || found.figures.empty()) std::abort();
      for (const FleetSlow::Figure& figure : found.figures) {
        if (list == &view.unjudged && figure.doubt == nullptr) std::abort();
      }
    }
  }
  const std::string fleet_page = fleet_html(view);
  if (fleet_page.find("<script") != std::string::npos) std::abort();
  if (fleet_text(view).empty() || render_csv(fleet_csv_table(view)).empty()) std::abort();
  return 0;
}

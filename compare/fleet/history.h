// The history view: each machine's records over time split into series of
// one like-for-like build and work, and in each series the change points
// and the single-record outliers of every test and index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/common/compare.h"
#include "compare/fleet/fleet.h"
#include "compare/common/record.h"

// The detection works on the logarithm of each figure, so that a step up
// and a step down by the same ratio weigh the same. Per series and figure:
//  1. The noise: sigma is the median absolute difference of neighbouring
//     steady records x 1.4826 / sqrt(2). A step or an outlier spoils only
//     one or two of the differences, which the median passes over. Short
//     series lean on the machine's other tests (history_pool_weight); sigma
//     is taken as at least history_noise_floor.
//  2. Outliers: a record farther than max(history_min_step, history_z x
//     sigma) from the median of the nearest history_window steady records
//     on each side (the same way on both) is a single bad run, not a level.
//     It is listed and left out of step 3. A record with steady records on
//     one side only (at an end) is one when far from them, unless its
//     neighbour is off the same way and one of the two is steady (the two
//     may be a new level).
//  3. Binary segmentation: in a stretch, the split with at least
//     history_min_side records on each side, one of them steady (two
//     unsteady runs are no level), whose difference of means in
//     units of sigma x sqrt(1/left + 1/right) is largest is a change when
//     that figure reaches history_z and the difference reaches
//     history_min_step; both halves are then searched again.
// A series of two or three records is too short for steps 1 to 3: there
// a move of more than history_short_step between neighbours is a change
// (only the middle record of three can be an outlier).
// The median-based sigma and outliers keep one wild record (an unstable
// run, a disturbed one) from moving a level or the noise.
inline constexpr double history_min_step = 0.025;
// With no noise of the series to judge by, only a large move: back-to-back
// runs of one build moved single tests by up to 4% on a quiet machine, but
// short runs of three test nodes sharing one busy machine moved by up to
// 17% between two rounds, while a node slowed on purpose moved by 3.8 to 5
// times. Half (a ratio beyond 1.5 or below 1/1.5) leaves room for both;
// smaller moves wait for the rounds that give a noise.
inline constexpr double history_short_step = 0.5;
// Below this sigma, a run's own repeatability: the confidence loop keeps a
// mean within a few tenths of a percent of the next run's (back to back
// runs of one build on the quiet development machine moved by at most 0.6%
// per test), and a steadier series gains nothing from a smaller sigma but
// false changes of a few tenths of a percent.
inline constexpr double history_noise_floor = 0.004;
// Five sigmas: the largest of up to a hundred splits in up to twelve
// figures of a series with no step stays below it in all but about one in
// a few thousand series of normal noise (tails up to twice as wide
// included), while a 5% step with four records a side at sigma 1% scores
// above 8.
inline constexpr double history_z = 5.0;
inline constexpr std::size_t history_window = 3;
// Seven differences (eight records) give a sigma that is off by half or
// more one time in ten; the machine's other tests, measured by the same
// runs, know their noise better. Weighed as 20 differences of its own, the
// pool rules a short series and yields to a long one.
inline constexpr double history_pool_weight = 20.0;
// One record on its own is an outlier, never a level: a level needs two.
inline constexpr std::size_t history_min_side = 2;

// One record as the view keeps it.
struct HistoryPoint {
  std::string path;
  std::string start_time;  // as the record gives it
  std::int64_t time = 0;   // start_time in seconds since 1970 (UTC)
  double value[fleet_column_count] = {};
  bool has[fleet_column_count] = {};
  bool steady[fleet_column_count] = {};
};

// A change between two neighbouring levels of one figure.
struct HistoryChange {
  std::size_t series = 0;
  std::size_t column = 0;
  std::size_t before = 0;  // the last record before, an index into the series' points
  std::size_t after = 0;   // the first record after
  // The level after over the level before, with its 95% interval; with one
  // record on a side, ratio.ratio is set and defined is false (no interval).
  RatioInterval ratio;
  // The levels: means of the records between the neighbouring changes,
  // outliers left out; after / before is ratio.ratio.
  double level_before = 0.0;
  double level_after = 0.0;
  bool stable = false;     // both records steady in the figure
};

// A record far from its neighbours on both sides in one figure.
struct HistoryOutlier {
  std::size_t series = 0;
  std::size_t column = 0;
  std::size_t point = 0;
  double ratio = 0.0;  // its value over its neighbours' median
  bool steady = false;
};

// One machine with one build and work, in start-time order.
struct HistorySeries {
  std::string machine;  // the host name, else the machine id
  std::size_t number = 1;  // 1, 2, ... among the machine's series, by time
  Record first;            // the series' first record as read
  std::vector<HistoryPoint> points;
  std::size_t changes = 0;  // how many of HistoryView::changes are this series'
};

struct HistoryView {
  std::vector<HistorySeries> series;  // by machine, then time
  std::vector<HistoryChange> changes;  // by machine, series, time, figure
  std::vector<HistoryOutlier> outliers;
  std::vector<FleetSkip> skipped;
  // Records read again from another path (the same machine id, host and
  // start time as one read before): left out, named, not an error.
  std::vector<FleetSkip> copies;
  std::size_t machines = 0;
  std::size_t records = 0;
};

// The record files the paths name: a file as it is; a directory's "*.json"
// and those in each directory directly inside it (one round per
// subdirectory), by name. Unlistable directories go to `skipped`.
std::vector<std::string> history_files(const std::vector<std::string>& paths,
                                       std::vector<FleetSkip>& skipped);

// Seconds since 1970 of an ISO 8601 time "YYYY-MM-DDTHH:MM:SS" with "Z" or
// "+HH:MM" / "-HH:MM"; false for any other text.
bool history_parse_time(const std::string& text, std::int64_t& seconds);

// Reads the files into series (incomplete runs and records that name no
// machine are skipped with their reason), then finds every series' changes
// and outliers.
HistoryView history_build(const std::vector<std::string>& files);

// The noise of one figure: sigma from the differences of neighbouring
// steady records (all records when fewer than three are steady) as in step
// 1, without the floor; `differences` is how many there were.
struct HistoryNoise {
  double sigma = 0.0;
  std::size_t differences = 0;
};
HistoryNoise history_noise(const std::vector<double>& values,
                           const std::vector<bool>& steady);

// The changes and outliers of one figure's values in time order; `series`
// and `column` are copied into what is found, and indexes are into
// `values`. With a `pooled` noise (differences > 0) the sigma used is
// sqrt((w x pooled^2 + m x own^2) / (w + m)), w = history_pool_weight and m
// the figure's own differences: a short series borrows its noise from the
// machine's other tests, a long one goes by its own.
struct HistoryFound {
  std::vector<HistoryChange> changes;
  std::vector<HistoryOutlier> outliers;
};
HistoryFound history_detect(const std::vector<double>& values,
                            const std::vector<bool>& steady, std::size_t series = 0,
                            std::size_t column = 0, const HistoryNoise& pooled = {});

// One figure of a series: its values in time order and their steadiness.
struct HistoryFigure {
  std::vector<double> values;
  std::vector<bool> steady;
};

// Every figure of one series, with the noise pooled over its tests: the
// median of their own sigmas.
HistoryFound history_detect_series(const HistoryFigure (&figures)[fleet_column_count],
                                   std::size_t series = 0);

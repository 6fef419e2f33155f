#include "tovak/ops.h"

#include <algorithm>

#include "core/text.h"

namespace tovak {

namespace {

// The rows come from tovak/lib/operations.json, which the stand-in reads too; the build checks
// that they are in byte order, so a lookup is a binary search.
constexpr Operation kTable[] = {
#include "tovak/operation_rows.inc"
};

template <std::size_t N>
constexpr bool each_once_in_byte_order(const Operation (&rows)[N]) {
  for (std::size_t i = 1; i < N; ++i) {
    if (!(rows[i - 1].name < rows[i].name)) return false;
  }
  return true;
}

static_assert(each_once_in_byte_order(kTable),
              "tovak/lib/operations.json: name each operation once, in byte order of the names "
              "(a lookup is a binary search)");

// The bots routes whose wait is not the default; the stand-in reads the same file
// (tovak/lib/bots-route-waits.json) to answer before the core stops waiting.
#include "tovak/bots_route_waits.inc"

static_assert(each_once_in_byte_order(kBotsRouteWaits),
              "tovak/lib/bots-route-waits.json: name each route once, in byte order of the names");

bool is_lower_or_underscore(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

std::span<const Operation> operations() { return kTable; }

std::optional<std::uint64_t> timeout_of(std::string_view op) {
  auto found =
      std::lower_bound(std::begin(kTable), std::end(kTable), op,
                       [](const Operation& row, std::string_view name) { return row.name < name; });
  if (found == std::end(kTable) || found->name != op) return std::nullopt;
  return found->timeout_s;
}

std::uint64_t memories_list_timeout(const std::optional<std::string>& query) {
  if (query && !norva::trim_ws(norva::lossy_utf8(*query)).empty()) return 60;
  return 20;
}

bool is_bots_route(std::string_view route) {
  if (!route.starts_with("bots_")) return false;
  return std::all_of(route.begin(), route.end(), is_lower_or_underscore);
}

std::uint64_t bots_route_timeout(std::string_view route) {
  auto found =
      std::lower_bound(std::begin(kBotsRouteWaits), std::end(kBotsRouteWaits), route,
                       [](const Operation& row, std::string_view name) { return row.name < name; });
  if (found == std::end(kBotsRouteWaits) || found->name != route) return kBotsRouteDefaultWait;
  return found->timeout_s;
}

}  // namespace tovak

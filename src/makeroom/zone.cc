/*
 * Keeps the zone behind a mutex, with a flag that holds the news of its removal until take_cleared
 * collects it; ON is a separate atomic.
 */
#include "makeroom/zone.h"

#include <mutex>
#include <utility>

namespace makeroom {

std::atomic<bool> ON{false};

namespace {

std::mutex g_zone_mutex;
std::optional<Zone> g_zone;
bool g_cleared = false;

}  // namespace

void set_zone(std::optional<Zone> zone) {
  std::lock_guard lock(g_zone_mutex);
  g_zone = zone;
  // A later zone does not lower the flag, so a removal between two rounds is still seen.
  if (!zone) g_cleared = true;
}

std::optional<Zone> zone() {
  std::lock_guard lock(g_zone_mutex);
  return g_zone;
}

bool take_cleared() {
  std::lock_guard lock(g_zone_mutex);
  return std::exchange(g_cleared, false);
}

}  // namespace makeroom

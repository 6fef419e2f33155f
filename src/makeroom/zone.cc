#include "makeroom/zone.h"

#include <mutex>

namespace makeroom {

std::atomic<bool> ON{false};

namespace {

std::mutex g_zone_mutex;
std::optional<Zone> g_zone;

}  // namespace

void set_zone(std::optional<Zone> zone) {
  std::lock_guard lock(g_zone_mutex);
  g_zone = zone;
}

std::optional<Zone> zone() {
  std::lock_guard lock(g_zone_mutex);
  return g_zone;
}

}  // namespace makeroom

#include "app/setup.h"

namespace app {

void setup() {}

void shutdown() {}

}  // namespace app

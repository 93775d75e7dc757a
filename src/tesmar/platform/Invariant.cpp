#include <tesmar/platform/detail/Invariant.h>

#include <cstdio>
#include <cstdlib>

namespace tesmar::platform {

void InvariantFailed(const char* condition, const char* what, const char* file, int line) {
    std::fprintf(stderr, "tesmar: invariant failed: %s (%s) at %s:%d\n", what, condition, file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace tesmar::platform

// A private instance registry for a test, so that tests never share instance numbers with each
// other or with a program of the machine: on POSIX systems a lock directory of its own
// (TESMAR_LOCK_DIR), on Windows a mutex name prefix of its own (TESMAR_LOCK_PREFIX), both made
// from a folder of the test. Helper processes inherit it.
#pragma once

#include "support/System.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace testsupport {

// Registration from now on in the registry named by `folder` (two folders, two registries).
inline void UsePrivateRegistry(const std::string& folder) {
#if defined(_WIN32)
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a: mutex names take no path separators
    for (unsigned char c : folder)
        hash = (hash ^ c) * 1099511628211ull;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "Local\\tesmar-test-%016llx-", static_cast<unsigned long long>(hash));
    SetEnv("TESMAR_LOCK_PREFIX", prefix);
#else
    SetEnv("TESMAR_LOCK_DIR", folder);
#endif
}

// Back to the machine-wide registry.
inline void UseMachineRegistry() {
#if defined(_WIN32)
    UnsetEnv("TESMAR_LOCK_PREFIX");
#else
    UnsetEnv("TESMAR_LOCK_DIR");
#endif
}

} // namespace testsupport

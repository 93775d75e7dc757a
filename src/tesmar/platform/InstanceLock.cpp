// The part of the registration that is the same everywhere: names and the search order.
#include <tesmar/platform/InstanceLock.h>

namespace tesmar::platform {

namespace {

constexpr const char* kBaseName = "Global\\TesmarPortRegistration";

} // namespace

std::string CInstanceLock::InstanceName(int instance) {
    std::string name = kBaseName;
    name.back() = static_cast<char>(name.back() + instance);
    return name;
}

std::string CInstanceLock::LockFileName(int instance) {
    std::string name = "TesmarPortRegistration-";
    name += static_cast<char>('0' + (instance / 10) % 10);
    name += static_cast<char>('0' + instance % 10);
    return name;
}

int CInstanceLock::AcquireFirstFree(int limit) {
    if (IsHeld()) return m_Instance;
    if (limit > kInstanceLimit) limit = kInstanceLimit;
    for (int i = 0; i < limit; ++i)
        if (TryAcquire(i)) return i;
    return -1;
}

} // namespace tesmar::platform

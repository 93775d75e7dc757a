// The part of the serial line that is the same everywhere: which device a COM port number names.
#include <tesmar/platform/SerialPort.h>

#include <cstdlib>
#include <map>
#include <utility>

namespace tesmar::platform {

namespace {

std::map<int, std::string>& DeviceOverrides() {
    static std::map<int, std::string> overrides;
    return overrides;
}

} // namespace

std::string SerialDevicePath(int comPort) {
    if (comPort < 1) return {};
    const auto& overrides = DeviceOverrides();
    if (auto it = overrides.find(comPort); it != overrides.end()) return it->second;
    const std::string variable = "TESMAR_COM" + std::to_string(comPort);
    if (const char* path = std::getenv(variable.c_str()); path && *path) return path;
#if defined(_WIN32)
    return "\\\\.\\COM" + std::to_string(comPort);
#else
    return "/dev/ttyS" + std::to_string(comPort - 1);
#endif
}

void SetSerialDevicePath(int comPort, std::string path) {
    if (path.empty())
        DeviceOverrides().erase(comPort);
    else
        DeviceOverrides()[comPort] = std::move(path);
}

} // namespace tesmar::platform

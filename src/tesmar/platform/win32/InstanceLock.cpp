// Instance registration with named mutexes.
#include <tesmar/platform/InstanceLock.h>
#include <tesmar/platform/win32/Win32.h>

#include <cstdlib>

namespace tesmar::platform {

std::string CInstanceLock::MutexName(int instance) {
    const char* prefix = std::getenv("TESMAR_LOCK_PREFIX");
    return std::string(prefix && *prefix ? prefix : "Global\\") + LockFileName(instance);
}

bool CInstanceLock::TryAcquire(int instance) {
    if (instance < 0 || instance >= kInstanceLimit) return false;
    if (IsHeld()) return m_Instance == instance;
    // A null access list: processes of every user and session can open the name, and so see
    // that the instance is taken. The handle is not inherited: a program the host starts must
    // not keep the host's instance after the host has gone.
    SECURITY_DESCRIPTOR descriptor{};
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    const std::wstring name = win32::Widen(MutexName(instance));
    const HANDLE h = CreateMutexW(&attributes, TRUE, name.c_str());
    if (!h) return false; // e.g. access denied: someone holds the name and we cannot tell more
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return false;
    }
    m_Handle = h;
    m_Instance = instance;
    return true;
}

void CInstanceLock::Release() {
    if (IsHeld()) {
        ReleaseMutex(static_cast<HANDLE>(m_Handle)); // fails harmlessly on another thread
        CloseHandle(static_cast<HANDLE>(m_Handle));
    }
    m_Handle = kNoFile;
    m_Instance = -1;
}

} // namespace tesmar::platform

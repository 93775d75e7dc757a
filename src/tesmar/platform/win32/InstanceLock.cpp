// The Windows form of the registration: named kernel objects, whose names the system counts
// across every process, session and user, and destroys with their last handle.
//
// A holder bound to address A takes, per socket kind, the mutex "…-A-KIND-NN" (created new:
// if it existed, another holder of A has it) and holds the machine-wide name "…-KIND-NN"
// open as an event. A holder bound to every interface creates "…-KIND-NN" as a mutex, new.
// The two kinds of object cannot share a name (creating one where the other exists fails), so
// an address holder finding the mutex meets a holder of every interface, and a holder of every
// interface finding the event meets address holders, as bind() does with the sockets.
#include <tesmar/platform/InstanceLock.h>
#include <tesmar/platform/win32/Win32.h>

#include <cstdlib>

namespace tesmar::platform {

namespace {

// A null access list: processes of every user and session may open the names, and so see
// what is taken. The handles are not inherited: a program the host starts must not keep the
// host's instance after the host has gone.
struct OpenToAll {
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
    bool ok = false;
    OpenToAll() {
        ok = InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
        attributes = {sizeof attributes, &descriptor, FALSE};
    }
};

enum class Made { New, Existed, OtherKind, Failed };

// Creates (or opens) the mutex or the event `name`; the handle, when there is one, is the
// caller's.
Made Create(bool mutex, const std::string& name, OpenToAll& security, HANDLE& handle) {
    const std::wstring wide = win32::Widen(name);
    SetLastError(ERROR_SUCCESS);
    handle = mutex ? CreateMutexW(&security.attributes, TRUE, wide.c_str())
                   : CreateEventW(&security.attributes, TRUE, FALSE, wide.c_str());
    const DWORD error = ::GetLastError();
    if (!handle) return error == ERROR_INVALID_HANDLE ? Made::OtherKind : Made::Failed;
    return error == ERROR_ALREADY_EXISTS ? Made::Existed : Made::New;
}

void Close(HANDLE& h) {
    if (h) ::CloseHandle(h);
    h = nullptr;
}

} // namespace

std::string CInstanceLock::NamePrefix() {
    const char* prefix = std::getenv("TESMAR_LOCK_PREFIX");
    return prefix && *prefix ? prefix : "Global\\";
}

std::string CInstanceLock::Where() { return "named objects " + NamePrefix() + "TesmarPortRegistration-*"; }

bool CInstanceLock::Take(int instance, std::uint32_t address, unsigned roles, InstanceRefusal& why) {
    why = {};
    if (roles == 0) return true; // no socket to keep apart: nothing to hold
    OpenToAll security;
    if (!security.ok) {
        why = {roles & (~roles + 1), InstanceHolder::Unknown};
        return false;
    }
    const std::string prefix = NamePrefix();
    int used = 0;
    for (unsigned role = 1; role <= kAllRoles && why.holder == InstanceHolder::None; role <<= 1) {
        if (!(roles & role)) continue;
        const std::string machineWide = prefix + RegistrationName(instance, 0, role);
        HANDLE h = nullptr;
        if (address != 0) {
            // The address's own name first: two holders of one address are the common clash.
            const Made own = Create(true, prefix + RegistrationName(instance, address, role), security, h);
            if (own != Made::New) {
                Close(h);
                why = {role, own == Made::Existed ? InstanceHolder::SameAddress : InstanceHolder::Unknown};
                continue;
            }
            m_Handles[used++] = reinterpret_cast<std::intptr_t>(h);
            const Made shared = Create(false, machineWide, security, h);
            if (shared == Made::New || shared == Made::Existed)
                m_Handles[used++] = reinterpret_cast<std::intptr_t>(h);
            else
                why = {role, shared == Made::OtherKind ? InstanceHolder::EveryInterface : InstanceHolder::Unknown};
        } else {
            const Made all = Create(true, machineWide, security, h);
            if (all == Made::New) {
                m_Handles[used++] = reinterpret_cast<std::intptr_t>(h);
                continue;
            }
            Close(h);
            why = {role, all == Made::Existed     ? InstanceHolder::EveryInterface
                         : all == Made::OtherKind ? InstanceHolder::OtherAddresses
                                                  : InstanceHolder::Unknown};
        }
    }
    if (why.holder != InstanceHolder::None) {
        CloseHandles();
        return false;
    }
    return true;
}

void CInstanceLock::CloseHandle(std::intptr_t handle) {
    const HANDLE h = reinterpret_cast<HANDLE>(handle);
    ReleaseMutex(h); // fails harmlessly for an event, or on another thread
    ::CloseHandle(h);
}

} // namespace tesmar::platform

// Instance registration: which holders exclude each other, in-process and across
// processes (and on Linux network namespaces), and on POSIX systems against files planted in
// the lock directory.
#include "support/HelperProcess.h"
#include "support/Registry.h"
#include "support/System.h"

#include <tesmar/platform/InstanceLock.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tesmar::platform;

namespace {

constexpr std::uint32_t kA = 0x7F000B01; // 127.0.11.1
constexpr std::uint32_t kB = 0x7F000B02; // 127.0.11.2
constexpr std::uint32_t kEvery = 0;

// Points the registration at a registry of the test's own (on POSIX systems a fresh lock
// directory, removed afterwards).
class LockDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Temp.Ok());
        m_Dir = m_Temp.Path();
        m_Lock = m_Temp / "locks";
        testsupport::UsePrivateRegistry(m_Lock);
    }
    void TearDown() override { testsupport::UseMachineRegistry(); }
#if !defined(_WIN32)
    // The directory of this network namespace's registrations.
    std::string NamespaceDir() const {
        struct stat ns {};
        if (stat("/proc/self/ns/net", &ns) != 0) return m_Lock;
        return m_Lock + "/net-" + std::to_string(static_cast<unsigned long long>(ns.st_ino));
    }
    std::string File(int instance, std::uint32_t address = kEvery, unsigned role = kRoleClient) const {
        return NamespaceDir() + "/" + CInstanceLock::RegistrationName(instance, address, role);
    }
#endif

    testsupport::TempDir m_Temp{"tesmar-locktest"};
    std::string m_Dir, m_Lock;
};

// Another process that takes the first free instance of (address, roles), reports it and
// holds it until killed. With `ownNetwork` it first moves to a network namespace of its own
// (Linux; reporting -3 when this process may not make one: it needs root, or root of a user
// namespace as the test launcher provides).
struct Holder {
    testsupport::HelperProcess process;
    int instance = -2;

    void Start(std::uint32_t address, unsigned roles, bool ownNetwork = false) {
        ASSERT_TRUE(process.StartHelper("HoldRegistration", {std::to_string(address), std::to_string(roles),
                                                             ownNetwork ? "own-network" : "shared"}));
        const std::string report = process.ReadReport();
        ASSERT_FALSE(report.empty());
        instance = std::stoi(report);
    }
    void Kill() { process.Kill(); }
};

} // namespace

TESMAR_TEST_HELPER(HoldRegistration) {
    if (args.size() != 3) return 2;
    int got = -3;
#if defined(__linux__)
    const bool moved = args[2] != "own-network" || unshare(CLONE_NEWNET) == 0;
#else
    const bool moved = args[2] != "own-network";
#endif
    static CInstanceLock lock; // held until the process is killed
    if (moved)
        got = lock.AcquireFirstFree(static_cast<std::uint32_t>(std::stoul(args[0])),
                                    static_cast<unsigned>(std::stoul(args[1])));
    testsupport::Report(std::to_string(got));
    testsupport::HoldUntilKilled();
    return 0;
}

// Two holders, as two programs on one machine: the second one's instance and what it was
// told about instance 0.
TEST_F(LockDirectory, HoldersExcludeEachOtherAsTheirSocketsWould) {
    struct Case {
        const char* what;
        std::uint32_t firstAddress;
        unsigned firstRoles;
        std::uint32_t secondAddress;
        unsigned secondRoles;
        int expected;
        InstanceHolder refusal;
    } cases[] = {
        {"one address, same kind", kA, kRoleClient, kA, kRoleClient, 1, InstanceHolder::SameAddress},
        {"two addresses", kA, kAllRoles, kB, kAllRoles, 0, InstanceHolder::None},
        {"server only, then a client", kA, kRoleServer, kA, kRoleClient, 0, InstanceHolder::None},
        {"client, then a full port", kA, kRoleClient, kA, kAllRoles, 1, InstanceHolder::SameAddress},
        {"every interface twice", kEvery, kAllRoles, kEvery, kAllRoles, 1, InstanceHolder::EveryInterface},
        {"every interface, then an address", kEvery, kRoleClient, kA, kRoleClient, 1,
         InstanceHolder::EveryInterface},
        {"an address, then every interface", kA, kRoleClient, kEvery, kRoleClient, 1,
         InstanceHolder::OtherAddresses},
        {"every interface serving, an address's client", kEvery, kRoleServer, kA, kRoleClient, 0,
         InstanceHolder::None},
        {"discovery of every interface, a full port", kEvery, kRoleDiscovery, kB, kAllRoles, 1,
         InstanceHolder::EveryInterface},
        {"no socket kinds hold nothing", kA, 0, kA, 0, 0, InstanceHolder::None},
    };
    for (const auto& c : cases) {
        CInstanceLock first, second;
        ASSERT_EQ(first.AcquireFirstFree(c.firstAddress, c.firstRoles), 0) << c.what;
        EXPECT_EQ(second.AcquireFirstFree(c.secondAddress, c.secondRoles), c.expected) << c.what;
        EXPECT_EQ(second.Refusal(0).holder, c.refusal) << c.what;
        if (c.refusal != InstanceHolder::None) {
            EXPECT_NE(second.Refusal(0).role & c.firstRoles & c.secondRoles, 0u) << c.what;
        }
        EXPECT_EQ(second.Refusal(1).holder, InstanceHolder::None) << c.what;
    }
}

TEST_F(LockDirectory, InstancesAreTakenInOrderAndFreedOnRelease) {
    CInstanceLock a, b, c;
    EXPECT_EQ(a.AcquireFirstFree(kA, kAllRoles), 0);
    EXPECT_EQ(b.AcquireFirstFree(kA, kAllRoles), 1);
    EXPECT_EQ(a.AcquireFirstFree(kA, kAllRoles), 0) << "a held registration is kept";
    EXPECT_EQ(a.Address(), kA);
    EXPECT_EQ(a.Roles(), kAllRoles);
    a.Release();
    EXPECT_FALSE(a.IsHeld());
    EXPECT_EQ(a.Instance(), -1);
    EXPECT_EQ(c.AcquireFirstFree(kA, kAllRoles), 0);

    // Another registration releases the held one first.
    EXPECT_EQ(b.AcquireFirstFree(kB, kRoleClient), 0);
    CInstanceLock d;
    EXPECT_EQ(d.AcquireFirstFree(kA, kRoleServer), 1) << "c holds instance 0";
    EXPECT_TRUE(d.TryAcquire(1, kA, kRoleServer)) << "the registration it holds";
    EXPECT_FALSE(d.TryAcquire(2, kA, kRoleServer));
    d.Release();
    EXPECT_TRUE(d.TryAcquire(1, kA, kRoleServer)) << "b let instance 1 of 127.0.11.1 go";

#if !defined(_WIN32)
    struct stat st {};
    for (const std::string& dir : {m_Lock, NamespaceDir()}) {
        ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
        EXPECT_EQ(st.st_mode & 07777, 01777u) << dir << ": open to every user, sticky";
    }
    ASSERT_EQ(stat(File(0, kA).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(stat(File(0).c_str(), &st), 0) << "an address holder locks the machine-wide name too";
#endif
}

TEST_F(LockDirectory, AllInstancesTaken) {
    CInstanceLock locks[CInstanceLock::kInstanceLimit];
    for (int i = 0; i < CInstanceLock::kInstanceLimit; ++i)
        ASSERT_EQ(locks[i].AcquireFirstFree(kEvery, kRoleDiscovery), i);
    CInstanceLock extra;
    EXPECT_EQ(extra.AcquireFirstFree(kA, kRoleDiscovery), -1);
    EXPECT_EQ(extra.Refusal(31).holder, InstanceHolder::EveryInterface);
    EXPECT_EQ(extra.AcquireFirstFree(kA, kRoleClient), 0) << "other kinds are free";
    extra.Release();
    EXPECT_FALSE(extra.TryAcquire(32, kA, kRoleClient));
    EXPECT_FALSE(extra.TryAcquire(-1, kA, kRoleClient));
}

TEST_F(LockDirectory, SecondProcessGetsTheNextInstanceAndAKilledHolderFreesIt) {
    Holder first;
    first.Start(kA, kRoleClient);
    EXPECT_EQ(first.instance, 0);
    Holder second;
    second.Start(kA, kRoleClient);
    EXPECT_EQ(second.instance, 1);
    Holder elsewhere;
    elsewhere.Start(kB, kRoleClient);
    EXPECT_EQ(elsewhere.instance, 0);

    first.Kill();
    CInstanceLock mine;
    EXPECT_EQ(mine.AcquireFirstFree(kA, kRoleClient), 0) << "the killed holder's instance is free again";
    CInstanceLock every;
    EXPECT_EQ(every.AcquireFirstFree(kEvery, kRoleClient), 2) << "0 and 1 are held on single addresses";
    EXPECT_EQ(every.Refusal(0).holder, InstanceHolder::OtherAddresses);
}

#if defined(__linux__)
// Sockets of different network namespaces never collide, and neither do their registrations.
TEST_F(LockDirectory, AnotherNetworkNamespaceHasRegistrationsOfItsOwn) {
    Holder other;
    other.Start(kEvery, kAllRoles, true);
    if (other.instance == -3) GTEST_SKIP() << "this process may not make a network namespace (needs root)";
    EXPECT_EQ(other.instance, 0);
    CInstanceLock mine;
    EXPECT_EQ(mine.AcquireFirstFree(kEvery, kAllRoles), 0);
}
#endif

#if !defined(_WIN32)
TEST_F(LockDirectory, PlantedFilesAreNeitherFollowedNorTruncated) {
    // Makes the directories.
    {
        CInstanceLock probe;
        ASSERT_EQ(probe.AcquireFirstFree(kB, kRoleClient), 0);
    }
    // Instance 0: a symbolic link to a file of ours; 1: a FIFO (an open must not hang);
    // 2: an existing lock file with content.
    const std::string target = m_Dir + "/target";
    {
        const int fd = open(target.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "keep", 4), 4);
        close(fd);
    }
    ASSERT_EQ(symlink(target.c_str(), File(0, kA).c_str()), 0);
    ASSERT_EQ(mkfifo(File(1, kA).c_str(), 0644), 0);
    {
        const int fd = open(File(2, kA).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "data", 4), 4);
        close(fd);
    }

    CInstanceLock lock;
    EXPECT_EQ(lock.AcquireFirstFree(kA, kRoleClient), 2)
        << "link and FIFO count as taken, the plain file is usable";
    EXPECT_EQ(lock.Refusal(0).holder, InstanceHolder::Unknown);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);
    ASSERT_EQ(stat(File(2, kA).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4) << "the lock file is never truncated";
}

TEST_F(LockDirectory, AnUntrustedDirectoryIsRefused) {
    // A symbolic link in place of the directory is not followed.
    const std::string real = m_Dir + "/real";
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(symlink(real.c_str(), m_Lock.c_str()), 0);
    CInstanceLock lock;
    EXPECT_EQ(lock.AcquireFirstFree(kA, kRoleClient), -1);
    EXPECT_EQ(lock.Refusal(0).holder, InstanceHolder::Unknown);
}
#endif

TEST(InstanceLockNames, NamesAdvanceTheLastLetterAndNameTheAddress) {
    EXPECT_EQ(CInstanceLock::InstanceName(0), "Global\\TesmarPortRegistration");
    EXPECT_EQ(CInstanceLock::InstanceName(1), "Global\\TesmarPortRegistratioo");
    EXPECT_EQ(CInstanceLock::RegistrationName(7, 0, kRoleClient), "TesmarPortRegistration-client-07");
    EXPECT_EQ(CInstanceLock::RegistrationName(31, 0xC6120005, kRoleRegistry),
              "TesmarPortRegistration-198.18.0.5-registry-31");
    EXPECT_EQ(CInstanceLock::RegistrationName(0, kA, kRoleServer),
              "TesmarPortRegistration-127.0.11.1-server-00");
    EXPECT_EQ(CInstanceLock::RegistrationName(3, 0, kRoleDiscovery), "TesmarPortRegistration-discovery-03");
#if defined(_WIN32)
    testsupport::UseMachineRegistry();
    EXPECT_EQ(CInstanceLock::NamePrefix(), "Global\\");
    testsupport::SetEnv("TESMAR_LOCK_PREFIX", "Local\\mine-");
    EXPECT_EQ(CInstanceLock::NamePrefix(), "Local\\mine-");
    testsupport::UseMachineRegistry();
#endif
}

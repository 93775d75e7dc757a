// Instance registration: in-process, across processes, and (POSIX systems) against files
// planted in the lock directory.
#include "support/ChildProcess.h"
#include "support/Registry.h"
#include "support/System.h"

#include <tesmar/platform/InstanceLock.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using tesmar::platform::CInstanceLock;

namespace {

// Points the registration at a registry of the test's own.
class LockDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Dir.Ok());
        m_Lock = m_Dir / "locks";
        testsupport::UsePrivateRegistry(m_Lock);
    }
    void TearDown() override { testsupport::UseMachineRegistry(); }
    std::string File(int instance) const { return m_Lock + "/" + CInstanceLock::LockFileName(instance); }

    testsupport::TempDir m_Dir{"tesmar-locktest"};
    std::string m_Lock;
};

// Another process that takes the first free instance, reports it and holds it until killed.
struct Holder {
    testsupport::ChildProcess process;
    int instance = -2;

    void Start() {
        ASSERT_TRUE(process.StartHelper("HoldFirstFreeInstance"));
        const std::string report = process.ReadReport();
        ASSERT_FALSE(report.empty());
        instance = std::stoi(report);
    }
    void Kill() { process.Kill(); }
};

} // namespace

TESMAR_TEST_HELPER(HoldFirstFreeInstance) {
    CInstanceLock lock;
    testsupport::Report(std::to_string(lock.AcquireFirstFree()));
    testsupport::HoldUntilKilled();
    return 0;
}

TEST_F(LockDirectory, InstancesAreTakenInOrderAndFreedOnRelease) {
    CInstanceLock a, b, c;
    EXPECT_EQ(a.AcquireFirstFree(), 0);
    EXPECT_EQ(b.AcquireFirstFree(), 1);
    EXPECT_EQ(a.AcquireFirstFree(), 0) << "a held instance is kept";
    a.Release();
    EXPECT_FALSE(a.IsHeld());
    EXPECT_EQ(a.Instance(), -1);
    EXPECT_EQ(c.AcquireFirstFree(), 0);

#if !defined(_WIN32)
    struct stat st {};
    ASSERT_EQ(stat(m_Lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u) << "open to every user, sticky";
    ASSERT_EQ(stat(File(0).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif
}

TEST_F(LockDirectory, AllInstancesTaken) {
    CInstanceLock locks[CInstanceLock::kInstanceLimit];
    for (int i = 0; i < CInstanceLock::kInstanceLimit; ++i)
        ASSERT_EQ(locks[i].AcquireFirstFree(), i);
    CInstanceLock extra;
    EXPECT_EQ(extra.AcquireFirstFree(), -1);
    EXPECT_FALSE(extra.TryAcquire(32));
    EXPECT_FALSE(extra.TryAcquire(-1));
}

TEST_F(LockDirectory, SecondProcessGetsTheNextInstanceAndAKilledHolderFreesIt) {
    Holder first;
    first.Start();
    EXPECT_EQ(first.instance, 0);
    Holder second;
    second.Start();
    EXPECT_EQ(second.instance, 1);

    first.Kill();
    CInstanceLock mine;
    EXPECT_EQ(mine.AcquireFirstFree(), 0) << "the killed holder's instance is free again";
}

#if !defined(_WIN32)
TEST_F(LockDirectory, PlantedFilesAreNeitherFollowedNorTruncated) {
    ASSERT_EQ(mkdir(m_Lock.c_str(), 01777), 0);
    // Instance 0: a symbolic link to a file of ours; 1: a FIFO (an open must not hang);
    // 2: an existing lock file with content.
    const std::string target = m_Dir / "target";
    {
        const int fd = open(target.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "keep", 4), 4);
        close(fd);
    }
    ASSERT_EQ(symlink(target.c_str(), File(0).c_str()), 0);
    ASSERT_EQ(mkfifo(File(1).c_str(), 0644), 0);
    {
        const int fd = open(File(2).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "data", 4), 4);
        close(fd);
    }

    CInstanceLock lock;
    EXPECT_EQ(lock.AcquireFirstFree(), 2) << "link and FIFO count as taken, the plain file is usable";
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);
    ASSERT_EQ(stat(File(2).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4) << "the lock file is never truncated";
}

TEST_F(LockDirectory, AnUntrustedDirectoryIsRefused) {
    // A symbolic link in place of the directory is not followed.
    const std::string real = m_Dir / "real";
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(symlink(real.c_str(), m_Lock.c_str()), 0);
    CInstanceLock lock;
    EXPECT_EQ(lock.AcquireFirstFree(), -1);
}
#endif

TEST(InstanceLockNames, NamesAdvanceTheLastLetter) {
    EXPECT_EQ(CInstanceLock::InstanceName(0), "Global\\TesmarPortRegistration");
    EXPECT_EQ(CInstanceLock::InstanceName(1), "Global\\TesmarPortRegistratioo");
    EXPECT_EQ(CInstanceLock::LockFileName(7), "TesmarPortRegistration-07");
    EXPECT_EQ(CInstanceLock::LockFileName(31), "TesmarPortRegistration-31");
#if defined(_WIN32)
    testsupport::UseMachineRegistry();
    EXPECT_EQ(CInstanceLock::MutexName(3), "Global\\TesmarPortRegistration-03");
    testsupport::SetEnv("TESMAR_LOCK_PREFIX", "Local\\mine-");
    EXPECT_EQ(CInstanceLock::MutexName(3), "Local\\mine-TesmarPortRegistration-03");
    testsupport::UseMachineRegistry();
#endif
}

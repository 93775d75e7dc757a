// A controller subscription between two separate hosts (network namespaces of netns.sh,
// 198.18.0.1 and .2), each with its own instance registration, so both take instance 0 and the
// fixed ports meet as between two machines: host 2 subscribes to controller 5 of host 1's
// number space, sets controller 6, and host 1's push of the change comes back to port 49152.
// Without root or without `ip netns` the case is skipped.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

#if defined(TESMAR_NETHOST) && defined(TESMAR_NETNS_SCRIPT)
constexpr const char* kHostProgram = TESMAR_NETHOST;
constexpr const char* kScript = TESMAR_NETNS_SCRIPT;
#else
constexpr const char* kHostProgram = nullptr;
constexpr const char* kScript = nullptr;
#endif

constexpr int kSkipCode = 77;

// A child whose standard output is collected; ended (and reaped) by the destructor.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_Pid = fork();
        if (m_Pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        m_Fd = fds[0];
    }
    ~Child() {
        if (m_Pid > 0) kill(m_Pid, SIGTERM);
        Wait();
        if (m_Fd >= 0) close(m_Fd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Output until `marker` appears or the time runs out.
    std::string ReadUntil(const std::string& marker, int timeoutMs) {
        for (int waited = 0; m_Text.find(marker) == std::string::npos && waited < timeoutMs; waited += 50) {
            pollfd p{m_Fd, POLLIN, 0};
            if (m_Fd < 0 || poll(&p, 1, 50) < 0) break;
            if (p.revents & (POLLIN | POLLHUP)) {
                char chunk[4096];
                const ssize_t n = read(m_Fd, chunk, sizeof chunk);
                if (n <= 0) break;
                m_Text.append(chunk, static_cast<std::size_t>(n));
            }
        }
        return m_Text;
    }
    // The exit status, waiting a few seconds at most (then the child is killed).
    int Wait() {
        for (int i = 0; i < 500 && m_Pid > 0; ++i) {
            int status = 0;
            const pid_t r = waitpid(m_Pid, &status, WNOHANG);
            if (r == m_Pid || (r < 0 && errno != EINTR)) {
                m_Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
            m_Pid = -1;
        }
        return -1;
    }

private:
    pid_t m_Pid = -1;
    int m_Fd = -1;
    std::string m_Text;
};

int Script(std::vector<std::string> args) {
    args.insert(args.begin(), {"/bin/bash", kScript});
    Child child(args);
    child.ReadUntil("\x01", 30000); // everything, to the end
    return child.Wait();
}

} // namespace

TEST(NetnsControl, SubscriptionAcrossHosts) {
    if (!kHostProgram || !kScript) GTEST_SKIP() << "built without the namespace host program";
    const int check = Script({"check"});
    if (check == kSkipCode)
        GTEST_SKIP() << "network namespaces are not available (needs root and 'ip netns')";
    ASSERT_EQ(check, 0);
    // A run id of its own, apart from the discovery suite's (which uses the pid).
    const std::string run = std::to_string((getpid() % 10000000) * 10 + 7);
    ASSERT_EQ(Script({"up", run, "2", std::to_string(getpid())}), 0);
    {
        Child server({"/bin/bash", kScript, "exec", run, "1", kHostProgram, "control-server", "1", "20"});
        ASSERT_NE(server.ReadUntil("ready", 10000).find("ready control-server instance=0 server=49184"),
                  std::string::npos);
        Child client({"/bin/bash", kScript, "exec", run, "2", kHostProgram, "control-client", "198.18.0.1",
                      "1", "10"});
        const std::string seen = client.ReadUntil("done", 15000);
        EXPECT_NE(seen.find("ready control-client instance=0 client=49152"), std::string::npos) << seen;
        EXPECT_NE(seen.find("report c=5 v=500 mode=0"), std::string::npos) << seen;
        EXPECT_NE(seen.find("report c=5 v=67 mode=0"), std::string::npos) << seen;
        EXPECT_NE(seen.find("done"), std::string::npos) << seen;
        EXPECT_EQ(client.Wait(), 0);
        EXPECT_NE(server.ReadUntil("value c=6", 5000).find("value c=6 v=66"), std::string::npos);
    }
    EXPECT_EQ(Script({"down", run}), 0);
}

// What the namespace tests share: where the fixture script and the host program are, and a
// child process whose standard output the test reads, always ended and reaped.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace netns {

#if defined(TESMAR_NETHOST) && defined(TESMAR_NETNS_SCRIPT)
inline constexpr const char* kHostProgram = TESMAR_NETHOST;
inline constexpr const char* kScript = TESMAR_NETNS_SCRIPT;
#else
inline constexpr const char* kHostProgram = nullptr;
inline constexpr const char* kScript = nullptr;
#endif

// The fixture script's exit code for "namespaces are not available here".
inline constexpr int kSkipCode = 77;

class Process {
public:
    explicit Process(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_Pid = fork();
        if (m_Pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        m_Fd = fds[0];
    }
    ~Process() {
        Stop();
        if (m_Fd >= 0) close(m_Fd);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The next line, or empty when none came within the time.
    std::string ReadLine(int timeoutMs) {
        for (;;) {
            const auto nl = m_Buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_Buffer.substr(0, nl);
                m_Buffer.erase(0, nl + 1);
                return line;
            }
            if (!Fill(timeoutMs)) return {};
        }
    }
    // All output so far, read until `marker` appears or the time runs out.
    std::string ReadUntil(const std::string& marker, int timeoutMs) {
        for (int waited = 0; m_Buffer.find(marker) == std::string::npos && waited < timeoutMs; waited += 50)
            if (!Fill(50) && m_Fd >= 0 && Ended()) break;
        return m_Buffer;
    }
    // Everything up to the end of the output (bounded in time), then the exit status.
    std::string ReadAll(int timeoutMs, int& status) {
        while (Fill(timeoutMs)) {
        }
        status = Wait();
        std::string all;
        all.swap(m_Buffer);
        return all;
    }
    void Stop() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            Wait();
        }
    }
    // The exit status; a program that does not end within a few seconds is killed (-1).
    int Wait() {
        if (m_Pid <= 0) return m_Status;
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            const pid_t r = waitpid(m_Pid, &status, WNOHANG);
            if (r == m_Pid || (r < 0 && errno != EINTR)) {
                m_Pid = -1;
                m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return m_Status;
            }
            usleep(10000);
        }
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
        m_Status = -1;
        return -1;
    }

private:
    // False when nothing came within the time or the output ended.
    bool Fill(int timeoutMs) {
        if (m_Fd < 0 || m_Eof) return false;
        pollfd p{m_Fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char chunk[4096];
        const ssize_t n = read(m_Fd, chunk, sizeof chunk);
        if (n <= 0) {
            m_Eof = true;
            return false;
        }
        m_Buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    bool Ended() const { return m_Eof; }

    pid_t m_Pid = -1;
    int m_Fd = -1;
    int m_Status = -1;
    bool m_Eof = false;
    std::string m_Buffer;
};

// Runs the fixture script with `args` to its end; its exit status.
inline int Script(std::vector<std::string> args) {
    if (!kScript) return -1;
    args.insert(args.begin(), {"/bin/bash", kScript});
    Process p(args);
    int status = -1;
    p.ReadAll(30000, status);
    return status;
}

} // namespace netns

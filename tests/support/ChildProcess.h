// A child process for the tests, always ended and reaped: a program the test runs and whose
// standard output it reads (the namespace hosts, the fixture script), or a forked copy of the
// test that does some work, reports one line and holds what it made (a lock, a port) until the
// test ends it, which is how the tests see what another process holding it looks like.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // Runs the program args[0] with `args`; its standard output comes to the test.
    explicit ChildProcess(const std::vector<std::string>& args) {
        Fork([&args](int out) {
            dup2(out, STDOUT_FILENO);
            close(out);
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        });
    }
    // Runs `work` in a forked copy of this process, sends what it returns to the test as one
    // line (ReadLine) and then waits, holding whatever `work` made, until the test ends it.
    // The child writes nothing else: the streams it inherited are never flushed.
    explicit ChildProcess(const std::function<std::string()>& work) {
        Fork([&work](int out) {
            const std::string line = work() + "\n";
            if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(2);
            for (;;)
                pause();
        });
    }
    ~ChildProcess() {
        Stop();
        if (m_Fd >= 0) close(m_Fd);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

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
    // Ends the child at once, without a chance to clean up (as a crash would), and reaps it.
    void Kill() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
            m_Pid = -1;
            m_Status = -1;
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
    // Forks with a pipe from the child: `child` runs in the child with the pipe's write end and
    // does not return.
    template <class Child> void Fork(const Child& child) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_Pid = fork();
        if (m_Pid == 0) {
            close(fds[0]);
            child(fds[1]);
            _exit(127);
        }
        close(fds[1]);
        m_Fd = fds[0];
    }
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

} // namespace testsupport

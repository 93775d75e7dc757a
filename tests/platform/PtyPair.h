// A pseudo-terminal pair for the serial tests: the code under test opens the slave as its serial
// line, the test plays the unit on the master. No real serial device is ever opened.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace serialtest {

class CPtyPair {
public:
    CPtyPair() {
        m_Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_Master < 0) return;
        char name[128] = {};
        if (grantpt(m_Master) != 0 || unlockpt(m_Master) != 0 ||
            ptsname_r(m_Master, name, sizeof name) != 0) {
            CloseMaster();
            return;
        }
        m_SlavePath = name;
        fcntl(m_Master, F_SETFL, fcntl(m_Master, F_GETFL) | O_NONBLOCK);
    }
    ~CPtyPair() { CloseMaster(); }
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    bool Ok() const { return m_Master >= 0; }
    int Master() const { return m_Master; }
    const std::string& SlavePath() const { return m_SlavePath; }
    void CloseMaster() {
        if (m_Master >= 0) close(m_Master);
        m_Master = -1;
    }

    // The unit sends bytes down the line. False when they could not all go within two seconds.
    bool Send(std::string_view bytes) const {
        std::size_t done = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (done < bytes.size()) {
            const ssize_t n = write(m_Master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (std::chrono::steady_clock::now() >= until) return false;
            pollfd p{m_Master, POLLOUT, 0};
            poll(&p, 1, 20);
        }
        return true;
    }

    // What the code under test has written: everything that arrives until the line has been
    // quiet for `quietMs`.
    std::string Receive(int quietMs = 50) const {
        std::string got;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_Master, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return got; // no slave open
            pollfd p{m_Master, POLLIN, 0};
            if (poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN)) return got;
        }
    }

private:
    int m_Master = -1;
    std::string m_SlavePath;
};

// Milliseconds since `start`.
inline long long ElapsedMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace serialtest

#include <tesmar/platform/ArchiveFile.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

CArchiveFile::~CArchiveFile() = default;

void CArchiveFile::Fail(const char* reason) {
    if (m_Failed) return; // keep the first reason: it says where the damage starts
    m_Failed = true;
    m_Error = reason ? reason : "archive failed";
}

void CArchiveFile::ClearError() {
    m_Failed = false;
    m_Error.clear();
}

bool CArchiveFile::Read(void* buffer, std::size_t n) {
    if (m_Failed) return false;
    auto* p = static_cast<unsigned char*>(buffer);
    while (n > 0) {
        const std::int64_t got = DoRead(p, n);
        if (got <= 0) {
            Fail(got == 0 ? "unexpected end of archive" : "archive read failed");
            return false;
        }
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool CArchiveFile::Write(const void* buffer, std::size_t n) {
    if (m_Failed) return false;
    const auto* p = static_cast<const unsigned char*>(buffer);
    while (n > 0) {
        const std::int64_t put = DoWrite(p, n);
        if (put <= 0) {
            Fail("archive write failed");
            return false;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

bool CArchiveFile::Seek(std::int64_t delta) {
    if (m_Failed) return false;
    if (!DoSeek(delta)) {
        Fail("archive seek failed");
        return false;
    }
    return true;
}

std::optional<std::uint64_t> CFdArchiveFile::Remaining() const {
    struct stat st {};
    if (fstat(m_Fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const off_t pos = lseek(m_Fd, 0, SEEK_CUR);
    if (pos < 0 || pos > st.st_size) return pos < 0 ? std::nullopt : std::optional<std::uint64_t>(0);
    return static_cast<std::uint64_t>(st.st_size - pos);
}

std::int64_t CFdArchiveFile::DoRead(void* buffer, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(m_Fd, buffer, n);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

std::int64_t CFdArchiveFile::DoWrite(const void* buffer, std::size_t n) {
    for (;;) {
        const ssize_t put = ::write(m_Fd, buffer, n);
        if (put < 0 && errno == EINTR) continue;
        return put;
    }
}

bool CFdArchiveFile::DoSeek(std::int64_t delta) {
    return lseek(m_Fd, static_cast<off_t>(delta), SEEK_CUR) >= 0;
}

std::int64_t CMemoryArchiveFile::DoRead(void* buffer, std::size_t n) {
    const std::size_t left = m_Bytes.size() - m_Pos;
    const std::size_t take = n < left ? n : left;
    if (take) std::memcpy(buffer, m_Bytes.data() + m_Pos, take);
    m_Pos += take;
    return static_cast<std::int64_t>(take);
}

std::int64_t CMemoryArchiveFile::DoWrite(const void* buffer, std::size_t n) {
    if (m_Pos + n > m_Bytes.size()) m_Bytes.resize(m_Pos + n);
    std::memcpy(m_Bytes.data() + m_Pos, buffer, n);
    m_Pos += n;
    return static_cast<std::int64_t>(n);
}

bool CMemoryArchiveFile::DoSeek(std::int64_t delta) {
    const std::int64_t target = static_cast<std::int64_t>(m_Pos) + delta;
    if (target < 0 || target > static_cast<std::int64_t>(m_Bytes.size())) return false;
    m_Pos = static_cast<std::size_t>(target);
    return true;
}

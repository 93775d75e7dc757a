#include <tesmar/platform/ArchiveFile.h>

#include <cstring>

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

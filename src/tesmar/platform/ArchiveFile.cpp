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

void CArchiveFile::Remember(const unsigned char* bytes, std::size_t n) {
    if (n >= kStepBackBytes) {
        std::memcpy(m_Recent, bytes + n - kStepBackBytes, kStepBackBytes);
        m_RecentCount = kStepBackBytes;
        return;
    }
    const std::size_t keep = m_RecentCount + n > kStepBackBytes ? kStepBackBytes - n : m_RecentCount;
    std::memmove(m_Recent, m_Recent + (m_RecentCount - keep), keep);
    std::memcpy(m_Recent + keep, bytes, n);
    m_RecentCount = keep + n;
}

bool CArchiveFile::Read(void* buffer, std::size_t n) {
    if (m_Failed) return false;
    auto* p = static_cast<unsigned char*>(buffer);
    // Bytes a step back made due again come first; they stay the most recent ones.
    while (n > 0 && m_StepBack > 0) {
        *p++ = m_Recent[m_RecentCount - m_StepBack];
        --m_StepBack;
        --n;
    }
    while (n > 0) {
        const std::int64_t got = DoRead(p, n);
        if (got <= 0) {
            Fail(got == 0 ? "unexpected end of archive" : "archive read failed");
            return false;
        }
        Remember(p, static_cast<std::size_t>(got));
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool CArchiveFile::Write(const void* buffer, std::size_t n) {
    if (m_Failed) return false;
    if (m_StepBack > 0) { // the stream is past the position a write would have to go to
        Fail("archive write after a step back");
        return false;
    }
    m_RecentCount = 0;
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
    if (m_StepBack == 0 && DoSeek(delta)) {
        m_RecentCount = 0; // what follows is no longer what was just read
        return true;
    }
    // A stream that cannot seek: step over the bytes it remembers.
    const auto room = static_cast<std::int64_t>(m_RecentCount - m_StepBack);
    if (delta < 0 && delta >= -room) {
        m_StepBack += static_cast<std::size_t>(-delta);
        return true;
    }
    if (delta >= 0 && static_cast<std::uint64_t>(delta) <= m_StepBack) {
        m_StepBack -= static_cast<std::size_t>(delta);
        return true;
    }
    Fail("archive seek failed");
    return false;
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

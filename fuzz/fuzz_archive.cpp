// Any bytes as an item archive, loaded from memory (a file that knows its size) and from a
// stream that does not (a pipe, handing over a few bytes per read): each load stops cleanly,
// what a load kept stores again, and an archive the library stored loads back to the same bytes.
//
// Input: byte 0 the largest piece the stream hands over per read (1 to 16); the rest the archive.
#include <tesmar/item/CtrlItem.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// A pipe: no size, no seeking (the base steps back over the last bytes itself), short reads.
class CStreamFile final : public CArchiveFile {
public:
    CStreamFile(const std::uint8_t* data, std::size_t size, std::size_t piece)
        : m_Data(data), m_Size(size), m_Piece(piece) {}
    std::optional<std::uint64_t> Remaining() const override { return std::nullopt; }

protected:
    std::int64_t DoRead(void* buffer, std::size_t n) override {
        const std::size_t k = std::min({n, m_Piece, m_Size - m_Pos});
        std::memcpy(buffer, m_Data + m_Pos, k);
        m_Pos += k;
        return static_cast<std::int64_t>(k);
    }
    std::int64_t DoWrite(const void*, std::size_t) override { return -1; }
    bool DoSeek(std::int64_t) override { return false; }

private:
    const std::uint8_t* m_Data;
    std::size_t m_Size;
    std::size_t m_Piece;
    std::size_t m_Pos = 0;
};

void Check(bool ok) {
    if (!ok) std::abort();
}

std::vector<std::uint8_t> Store(CCtrlItem& item) {
    CMemoryArchiveFile out;
    item.Serialize(&out, true);
    Check(!out.Failed());
    return out.Bytes();
}

// What was stored loads without a fault and stores as the same bytes.
void CheckReloads(const std::vector<std::uint8_t>& stored) {
    CMemoryArchiveFile file(stored);
    CCtrlItem again;
    again.Serialize(&file, false);
    Check(!file.Failed() && file.Position() == stored.size());
    Check(Store(again) == stored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = 1 + (data[0] & 15);
    const std::vector<std::uint8_t> bytes(data + 1, data + size);

    CMemoryArchiveFile file(bytes);
    CCtrlItem item;
    item.Serialize(&file, false);
    const std::vector<std::uint8_t> stored = Store(item);
    CheckReloads(stored);

    CStreamFile stream(data + 1, size - 1, piece);
    CCtrlItem streamed;
    streamed.Serialize(&stream, false);
    // A whole archive loads the same from either; a damaged one may stop at other places.
    if (!file.Failed()) Check(!stream.Failed() && Store(streamed) == stored);
    else (void)Store(streamed);
    return 0;
}

// Any bytes as an item archive: the load stops cleanly and what it kept stores again.
#include <tesmar/item/CtrlItem.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CMemoryArchiveFile file(std::vector<std::uint8_t>(data, data + size));
    CCtrlItem item;
    item.Serialize(&file, false);
    CMemoryArchiveFile out;
    item.Serialize(&out, true);
    return 0;
}

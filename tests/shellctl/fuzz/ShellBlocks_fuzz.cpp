// The readers of item lists, item-list arrays and file drop blocks over
// arbitrary bytes; the first byte picks the reader. Whatever a reader accepts
// is walked whole, so a span it hands out that runs outside the input shows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shellctl/IdListBytes.h"
#include "shellctl/ShellDataBlocks.h"

namespace {
unsigned Sum(const uint8_t* p, size_t n) {
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t kind = data[0] % 3;
    std::vector<uint8_t> block(data + 1, data + size);  // exactly the bytes, for the sanitizer
    volatile unsigned sink = 0;
    switch (kind) {
        case 0: {
            TIdListShape shape;
            if (MeasureIdList(block.data(), block.size(), shape)) {
                sink = sink + Sum(block.data(), shape.Size);
                std::vector<uint8_t> out;
                for (int i = 0; i <= shape.Count && i < 64; ++i)
                    IdListItemBytes(block.data(), block.size(), i, out);
                IdListHeadBytes(block.data(), block.size(), 1, out);
                out = IdListConcatBytes(block.data(), block.size(), block.data(), block.size());
                sink = sink + unsigned(IdListCount(out.data(), out.size()));
            }
            break;
        }
        case 1: {
            TIdListArrayView view;
            if (ReadIdListArray(block.data(), block.size(), view)) {
                sink = sink + Sum(view.Parent.Data, view.Parent.Size);
                for (const auto& it : view.Items)
                    sink = sink + Sum(it.Data, it.Size);
                std::vector<const uint8_t*> items;
                for (const auto& it : view.Items)
                    items.push_back(it.Data);
                auto again = BuildIdListArray(view.Parent.Data, items);
                TIdListArrayView round;
                if (!ReadIdListArray(again.data(), again.size(), round) || round.Items.size() != view.Items.size())
                    __builtin_trap();
            }
            break;
        }
        case 2: {
            TFileDropView view;
            if (ReadFileDrop(block.data(), block.size(), view) && !view.Wide) {
                auto again = BuildFileDrop(view.Names);
                TFileDropView round;
                if (!ReadFileDrop(again.data(), again.size(), round) || round.Names != view.Names) __builtin_trap();
            }
            break;
        }
    }
    return 0;
}

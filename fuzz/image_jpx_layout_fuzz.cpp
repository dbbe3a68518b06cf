// libFuzzer target for the JPEG 2000 marker reader that runs before the
// codec: any bytes give a layout within the limits or a refusal with its
// reason, and the cost charged covers at least the image's samples.
#include <cstdint>

#include "fuzz_support.h"
#include "image/jpx_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    inkveil::JpxLayout l;
    const char *why = nullptr;
    const int r = inkveil::jpx_layout(data, static_cast<int64_t>(size), &l, &why);
    if (r != 0) {
        fuzz::check((r == -1 || r == -2) && why != nullptr && why[0] != '\0', "refusal without a reason");
        return 0;
    }
    fuzz::check(l.width > 0 && l.height > 0 && l.components > 0 && l.tiles > 0, "a layout of no size");
    fuzz::check(l.tiles <= inkveil::kJpxMaxTiles && l.tiles * l.components <= inkveil::kJpxMaxTileComponents &&
                    l.code_blocks <= inkveil::kJpxMaxCodeBlocks && l.packets <= inkveil::kJpxMaxPackets,
                "a layout past the limits");
    fuzz::check(l.cost >= l.width * l.height * l.components * 4, "a cost below the samples");
    return 0;
}

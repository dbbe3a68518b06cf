// libFuzzer target for the DEFLATE decoder with both buffers placed against
// unmapped guard pages: the input ends exactly where an unreadable page
// begins, and the output room ends exactly where an unwritable one begins,
// so a read one byte past the input or a write one byte past the room
// faults at once, sanitizer or not.
//
// Input layout: two bytes that choose the output room (0-65535), then the
// stream itself, header included.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "inflate/inflate.h"

namespace {

// A mapping of `size` usable bytes ending at a PROT_NONE page. The usable
// bytes are returned; base and total are what munmap needs.
struct Guarded {
    uint8_t *base = nullptr;
    size_t total = 0;
    uint8_t *bytes = nullptr;
};

Guarded guarded(size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (size + page - 1) / page * page;
    Guarded g;
    g.total = body + page;
    void *p = mmap(nullptr, g.total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) fuzz::fail("mmap");
    g.base = static_cast<uint8_t *>(p);
    if (mprotect(g.base + body, page, PROT_NONE) != 0) fuzz::fail("mprotect");
    g.bytes = g.base + body - size;
    return g;
}

void release(const Guarded &g) { munmap(g.base, g.total); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int64_t room = data[0] | (data[1] << 8);
    const size_t in_len = size - 2;
    Guarded in = guarded(in_len);
    if (in_len > 0) std::memcpy(in.bytes, data + 2, in_len);
    Guarded out = guarded(static_cast<size_t>(room));
    std::memset(out.bytes, 0xA5, static_cast<size_t>(room));

    int64_t produced = -1;
    int rc = inkveil::inflate_decompress(in.bytes, static_cast<int64_t>(in_len), out.bytes, room,
                                         &produced);
    fuzz::check(rc == 0 || rc == -1, "result is neither 0 nor -1");
    if (rc == 0) {
        fuzz::check(produced >= 0 && produced <= room, "produced length outside the room");
        // Past what it produced, a successful decode leaves the room alone.
        for (int64_t i = produced; i < room; i++)
            if (out.bytes[i] != 0xA5) fuzz::fail("wrote past the produced length");
    } else {
        fuzz::check(produced == 0, "failure did not report 0 bytes");
    }

    // The variant that keeps what inflated before the input ran out agrees
    // wherever the plain call succeeds, and otherwise stays inside the room.
    std::memset(out.bytes, 0xA5, static_cast<size_t>(room));
    int64_t kept = -1;
    bool room_short = false, cut = false;
    const int rc2 = inkveil::inflate_decompress_cut(in.bytes, static_cast<int64_t>(in_len), out.bytes,
                                                    room, &kept, &room_short, &cut);
    fuzz::check(rc2 == 0 || rc2 == -1, "cut result is neither 0 nor -1");
    if (rc == 0) fuzz::check(rc2 == 0 && kept == produced && !cut, "cut variant disagrees");
    if (rc2 == 0) {
        fuzz::check(kept >= 0 && kept <= room, "kept length outside the room");
        for (int64_t i = kept; i < room; i++)
            if (out.bytes[i] != 0xA5) fuzz::fail("cut variant wrote past the kept length");
    } else {
        fuzz::check(kept == 0 && !cut, "cut failure reported bytes");
    }
    release(in);
    release(out);
    return 0;
}

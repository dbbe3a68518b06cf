// Batch compression over threads (contract in flate_batch.h).
//
// The pieces are cut into contiguous groups of about equal bytes, one per
// thread; each thread compresses its group into a buffer of its own, and
// the caller joins the buffers in order afterwards. A group is worth a
// thread only when it is large: starting one costs tens of microseconds.
#include "decode/flate_batch.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/parallel.h"
#include "decode/flate_encode.h"

namespace inkveil {

namespace {

constexpr int64_t kMinGroupBytes = INT64_C(1) << 18;

struct Group {
    int64_t first = 0;
    int64_t end = 0;
    GrowBuf out;
    int rc = 0;
};

// Compresses one group with an encoder of its own, into a buffer sized at
// first for a quarter of the input (content streams shrink more than that).
void run_group(const uint8_t *in, const int64_t *off, const int64_t *len, int level, Group *g,
               int64_t *zoff, int64_t *zlen) {
    FlateEncoder *enc = flate_encoder_new(level);
    if (enc == nullptr) {
        g->rc = -1;
        return;
    }
    int64_t bytes = 0;
    for (int64_t k = g->first; k < g->end; k++) bytes += len[k] > 0 ? len[k] : 0;
    buf_reserve(&g->out, bytes / 4);
    int rc = g->out.data != nullptr ? 0 : -1;
    for (int64_t k = g->first; k < g->end && rc == 0; k++) {
        zoff[k] = g->out.length;
        rc = flate_encode_with(enc, in + off[k], len[k], &g->out);
        zlen[k] = g->out.length - zoff[k];
    }
    flate_encoder_free(enc);
    g->rc = rc;
}

// Compresses the pieces into the groups' buffers (zoff relative to its
// group's buffer). Returns 0, or -1 when memory ran out.
int run_batch(const uint8_t *in, const int64_t *off, const int64_t *len, int64_t count, int level,
              int threads, std::vector<Group> &g, int64_t *zoff, int64_t *zlen) {
    int64_t total = 0;
    for (int64_t k = 0; k < count; k++) total += len[k] > 0 ? len[k] : 0;
    // The limit a test or benchmark set for every pass holds here too.
    if (threads > pass_threads()) threads = pass_threads();
    int64_t groups = total / kMinGroupBytes;
    if (groups > threads) groups = threads;
    if (groups > count) groups = count;
    if (groups < 1) groups = 1;

    try {
        g.resize(static_cast<size_t>(groups));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    // Cut where the running byte count passes each group's share.
    int64_t k = 0, seen = 0;
    for (int64_t i = 0; i < groups; i++) {
        g[i].first = k;
        const int64_t target = total / groups * (i + 1);
        while (k < count && (i + 1 == groups || seen < target)) {
            seen += len[k] > 0 ? len[k] : 0;
            k++;
        }
        g[i].end = k;
    }
    // One group a chunk, so that each thread takes whole groups; a helper
    // that cannot start leaves its groups to the others.
    parallel_chunks(groups, 1, static_cast<int>(groups), [&](int, int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; i++) run_group(in, off, len, level, &g[i], zoff, zlen);
    });

    for (const Group &x : g)
        if (x.rc != 0) return -1;
    return 0;
}

}  // namespace

int flate_encode_batch(const uint8_t *in, const int64_t *off, const int64_t *len, int64_t count,
                       int level, int threads, GrowBuf *out, int64_t *zoff, int64_t *zlen) {
    buf_free(out);
    if (count <= 0) return 0;
    std::vector<Group> g;
    if (run_batch(in, off, len, count, level, threads, g, zoff, zlen) != 0) return -1;
    int64_t size = 0;
    for (const Group &x : g) size += x.out.length;
    buf_reserve(out, size);
    if (out->data == nullptr) return -1;
    for (const Group &x : g) {
        const int64_t at = out->length;
        if (x.out.length > 0) std::memcpy(out->data + at, x.out.data, static_cast<size_t>(x.out.length));
        for (int64_t j = x.first; j < x.end; j++) zoff[j] += at;
        out->length += x.out.length;
    }
    out->data[out->length] = 0;
    return 0;
}

int flate_encode_batch_parts(const uint8_t *in, const int64_t *off, const int64_t *len,
                             int64_t count, int level, int threads, std::vector<GrowBuf> *parts,
                             const uint8_t **zdata, int64_t *zlen) {
    parts->clear();
    if (count <= 0) return 0;
    std::vector<Group> g;
    std::vector<int64_t> zoff;
    try {
        zoff.assign(static_cast<size_t>(count), 0);
        if (run_batch(in, off, len, count, level, threads, g, zoff.data(), zlen) != 0) return -1;
        parts->reserve(g.size());
        for (Group &x : g) {
            for (int64_t j = x.first; j < x.end; j++) zdata[j] = x.out.data + zoff[static_cast<size_t>(j)];
            parts->push_back(std::move(x.out));
        }
    } catch (const std::bad_alloc &) {
        parts->clear();
        return -1;
    }
    return 0;
}

}  // namespace inkveil

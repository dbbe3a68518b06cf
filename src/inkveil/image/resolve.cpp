// Object lookup for the image code: the document-backed source, and the
// cache of parsed objects that reference chains are followed through.
#include "image/resolve.h"

#include "pdf/scan.h"

namespace inkveil {

namespace {

// Finds numbered objects in a document, parses them on demand and keeps the results. doc_source
// wraps doc_fetch as a source; resolve_obj asks the cache first, then fetches and parses, and
// resolve_ref follows references through it. resolver_replace writes to the same cache, so later
// lookups see the new version. Returned pointers lead into cache entries and hold until that entry
// is replaced or the resolver goes away.
bool doc_fetch(const void *ctx, int64_t num, FetchedObj *out) {
    const Document *doc = static_cast<const Document *>(ctx);
    const ObjectEntry *e = doc_find(doc, num);
    if (e == nullptr) return false;
    const uint8_t *buf = nullptr;
    int64_t start = 0, end = 0;
    if (e->in_objstm || e->dict_off >= 0) {
        if (!obj_range(doc, e, &buf, &start, &end)) return false;
    } else {
        // A value that is no dictionary (an array, a number): it follows
        // "N G obj" up to endobj.
        if (e->header_off < 0 || e->header_off >= doc->len) return false;
        buf = doc->data;
        // Without a usable endobj the range runs to the end of the data; the parser stops after
        // one value anyway.
        end = e->endobj_off > e->header_off ? e->endobj_off : doc->len;
        if (end > doc->len) end = doc->len;
        int64_t kw = find_kw(doc->data, end, e->header_off, "obj");
        if (kw < 0) return false;
        start = kw + 3;
    }
    out->buf = buf;
    // An end offset within buf, not a count from pos.
    out->len = end;
    out->pos = start;
    out->stream = nullptr;
    out->stream_len = 0;
    // A stream range that does not fit the document is left out, and the object is still returned
    // with its value.
    if (e->has_stream && !e->in_objstm && e->data_start >= 0 && e->data_end >= e->data_start &&
        e->data_end <= doc->len) {
        out->stream = doc->data + e->data_start;
        out->stream_len = e->data_end - e->data_start;
    }
    return true;
}

}  // namespace

ObjSource doc_source(const Document *doc) {
    ObjSource s;
    s.ctx = doc;
    s.fetch = doc_fetch;
    return s;
}

const ParsedObj *resolve_obj(Resolver *r, int64_t num) {
    auto it = r->cache.find(num);
    // Failures are not cached, so a missing object is fetched again on each request.
    if (it != r->cache.end()) return it->second.get();
    FetchedObj f;
    if (r->src.fetch == nullptr || !r->src.fetch(r->src.ctx, num, &f)) return nullptr;
    auto p = std::make_unique<ParsedObj>();
    p->root = pv_parse(f.buf, f.len, f.pos, &p->tree, nullptr);
    if (p->root < 0) return nullptr;
    p->stream = f.stream;
    p->stream_len = f.stream_len;
    const ParsedObj *raw = p.get();
    r->cache.emplace(num, std::move(p));
    return raw;
}

bool resolver_replace(Resolver *r, int64_t num, const std::string &dict, const uint8_t *stream, int64_t stream_len) {
    auto p = std::make_unique<ParsedObj>();
    // Copied before parsing because the tree's ranges point into this text. The object stays put
    // on the heap when its pointer moves into the cache.
    p->text = dict;
    p->root = pv_parse(reinterpret_cast<const uint8_t *>(p->text.data()), static_cast<int64_t>(p->text.size()), 0,
                       &p->tree, nullptr);
    if (p->root < 0) return false;
    p->stream = stream;
    p->stream_len = stream_len;
    // Destroys the previous entry, so pointers and trees obtained earlier for this number must no
    // longer be used.
    r->cache[num] = std::move(p);
    return true;
}

bool resolve_ref(Resolver *r, const PvTree **t, int *n, const ParsedObj **obj) {
    if (obj != nullptr) *obj = nullptr;
    // Allows kMaxRefChain steps plus a last check of the node reached, so a reference loop ends in
    // false. *t and *n may have moved by then.
    for (int i = 0; i <= kMaxRefChain; i++) {
        if (!pv_is(**t, *n, PvKind::ref)) return *n >= 0;
        const ParsedObj *p = resolve_obj(r, (*t)->nodes[*n].num);
        if (p == nullptr) return false;
        *t = &p->tree;
        *n = p->root;
        if (obj != nullptr) *obj = p;
    }
    return false;
}

}  // namespace inkveil

// The content interpreter. walker_next reads tokens until an operator
// keyword, applies the operator to the graphics and text state, and hands
// it out. Show operators are measured as they pass (the text matrix has to
// move by their advance), with their strings decoded into the walker's
// pool; placing each glyph is left to show_glyphs, which most consumers
// call only for the few operators that matter to them.
#include "text/interp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "pdf/scan.h"
#include "text/search.h"
#include "text/textscan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkveil {

namespace {

// The walker keeps every state a q saves and every operand of an operator,
// up to these limits; content past them is refused (walker_next), never
// read with a state or operands missing.
constexpr int kMaxDepth = kWalkMaxDepth;
constexpr int64_t kMaxArgs = kWalkMaxOperands;
constexpr int kNameCache = 8;           // Tf names remembered per walk
constexpr int kNameMax = 64;            // bytes of a remembered name

// Makes room for need items by doubling from 64, so 65 items take 128. The growth goes through
// realloc, so T must be a type that can be moved as raw bytes. On failure the old block and its
// capacity stay as they were, and the caller still owns them.
template <typename T>
bool grow(T **items, int64_t *cap, int64_t need) {
    if (need <= *cap) return true;
    int64_t next = *cap > 0 ? *cap : 64;
    while (next < need) {
        // Doubling past this bound could overflow the byte count handed to realloc.
        if (next > (INT64_MAX / 2) / static_cast<int64_t>(sizeof(T))) return false;
        next *= 2;
    }
    void *p = std::realloc(*items, static_cast<size_t>(next) * sizeof(T));
    if (p == nullptr) return false;
    *items = static_cast<T *>(p);
    *cap = next;
    return true;
}

double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

// The product applies m1 first and m2 after it, so the order of the arguments matters. Scaling by
// 2 and then moving by 10 sends x = 3 to 16; with the arguments swapped it goes to 26.
Matrix mat_mul(const Matrix &m1, const Matrix &m2) {
    Matrix r;
    r.a = m1.a * m2.a + m1.b * m2.c;
    r.b = m1.a * m2.b + m1.b * m2.d;
    r.c = m1.c * m2.a + m1.d * m2.c;
    r.d = m1.c * m2.b + m1.d * m2.d;
    r.e = m1.e * m2.a + m1.f * m2.c + m2.e;
    r.f = m1.e * m2.b + m1.f * m2.d + m2.f;
    return r;
}

void mat_apply(const Matrix &m, double x, double y, double *ox, double *oy) {
    *ox = m.a * x + m.c * y + m.e;
    *oy = m.b * x + m.d * y + m.f;
}

// An exact comparison: a matrix that differs from the identity by a rounding error is not taken
// for it.
bool mat_is_identity(const Matrix &m) {
    return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0;
}

// Widens the box to take in a point. A point that is not finite is dropped without a sign to the
// caller, so code that must know about lost points has to test them itself, as path_point and
// box_map_finite do.
void box_add(Box *b, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // The first point replaces the empty box instead of widening it. A box of one point must not
    // count as empty, or the second point would start it afresh.
    if (box_empty(*b)) {
        b->x0 = b->x1 = x;
        b->y0 = b->y1 = y;
        return;
    }
    if (x < b->x0) b->x0 = x;
    if (x > b->x1) b->x1 = x;
    if (y < b->y0) b->y0 = y;
    if (y > b->y1) b->y1 = y;
}

// Like box_map, but refuses when a corner leaves the finite range instead of returning a box that
// is too small. After false, out may hold some of the corners. An empty box maps to an empty one
// and succeeds. Since out is cleared before b is read, the two must not be the same object.
bool box_map_finite(const Box &b, const Matrix &m, Box *out) {
    *out = Box{};
    if (box_empty(b)) return true;
    const double xs[2] = {b.x0, b.x1}, ys[2] = {b.y0, b.y1};
    for (double x : xs)
        for (double y : ys) {
            double px, py;
            mat_apply(m, x, y, &px, &py);
            if (!std::isfinite(px) || !std::isfinite(py)) return false;
            box_add(out, px, py);
        }
    return true;
}

Box box_intersect(const Box &a, const Box &b) {
    if (box_empty(a) || box_empty(b)) return Box{};
    Box r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    return box_empty(r) ? Box{} : r;
}

// Two opposite corners are enough to stretch b over o. An empty o has to be left out first, as its
// corners are not points of anything.
void box_union(Box *b, const Box &o) {
    if (box_empty(o)) return;
    box_add(b, o.x0, o.y0);
    box_add(b, o.x1, o.y1);
}

// Maps the four corners, not two, because a rotation or skew can put the extremes on any of them.
// The result is the upright box around the mapped shape: a unit square turned by 45 degrees gives
// a box about 1.41 wide. Corners that are not finite are dropped.
Box box_map(const Box &b, const Matrix &m) {
    Box r;
    if (box_empty(b)) return r;
    const double xs[2] = {b.x0, b.x1}, ys[2] = {b.y0, b.y1};
    for (double x : xs)
        for (double y : ys) {
            double px, py;
            mat_apply(m, x, y, &px, &py);
            box_add(&r, px, py);
        }
    return r;
}

// ---------------------------------------------------------------------------
// Fonts as the interpreter sees them.

struct GState {
    // What q saves and Q brings back. The text and line matrices are kept in WalkerState instead,
    // so a Q between two shows does not move the pen.
    Matrix ctm;
    TextState ts;
    Box clip;                 // see WalkOp::clip
    // Tells a clip that is known to be empty, where nothing shows, from one that has not been
    // worked out.
    bool clip_known = false;
};

// One remembered name, held as the raw bytes of the content stream without the slash. A len of -1
// marks an unused slot; 0 cannot serve for that, since a lone slash is a name of length 0.
struct NameSlot {
    int len = -1;
    uint8_t name[kNameMax];
    const FontInfo *font = nullptr;
};

// One walk's whole state. The cache keeps finished ones and lends them out again, so a field added
// here must also be put back in reset, or it leaks from one content stream into the next. The raw
// arrays are grown by grow and freed in the destructor.
struct WalkerState {
    const Document *doc = nullptr;
    TextCache *cache = nullptr;
    ResourceRef res;
    Lexer lx;
    GState gs;
    std::vector<GState> stack;  // grown as q nests
    int depth = 0;
    int limit = 0;  // the walk stopped at a limit: kWalkTooDeep or kWalkTooManyOperands
    Matrix tm, tlm;
    Box path;
    bool path_lost = false;     // a point of the path was not finite
    bool clip_pending = false;  // a W or W* waits for the path's painting
    // Where content reading resumed after the first inline image without an end; -1 while there
    // was none.
    int64_t open_image = -1;
    Token *args = nullptr;
    int64_t nargs = 0, args_cap = 0;
    ShowElem *elems = nullptr;
    int64_t nelems = 0, elems_cap = 0;
    uint8_t *pool = nullptr;
    int64_t pool_len = 0, pool_cap = 0;
    // A Tj (or ' or ") of one plain string whose advance is not worked out
    // until a later show needs the text matrix: most lines end with a
    // T* or Td that sets it afresh, and then it is never needed.
    bool deferred = false;
    // Points into the content stream itself, so the stream's bytes must stay in place for the
    // length of the walk.
    const uint8_t *deferred_bytes = nullptr;
    int64_t deferred_n = 0;
    // A copy, because operators such as Tc or Tf may change the text state before the show is
    // measured, and its advance depends on the state it was shown with.
    TextState deferred_ts;
    NameSlot names[kNameCache];
    int next_name = 0;
    int oom = 0;
    // Back to the start of a walk, the buffers kept.
    void reset() {
        doc = nullptr;
        cache = nullptr;
        res = ResourceRef{};
        lx = Lexer{};
        gs = GState{};
        depth = 0;
        limit = 0;
        tm = tlm = Matrix{};
        path = Box{};
        path_lost = clip_pending = false;
        open_image = -1;
        nargs = nelems = pool_len = 0;
        deferred = false;
        // An unused length is enough to retire a slot: the name bytes and font left in it are not
        // looked at.
        for (NameSlot &n : names) n.len = -1;
        next_name = 0;
        oom = 0;
    }
    ~WalkerState() {
        std::free(args);
        std::free(elems);
        std::free(pool);
    }
};

// A Tf name looked up in one resource dictionary.
struct NameKey {
    // The dictionary is identified by its address, not its content. The buffer it lies in must
    // therefore stay where it is while the cache lives, or a new dictionary at the same address
    // would be given the old one's fonts.
    const uint8_t *res;
    std::string name;
    bool operator==(const NameKey &o) const { return res == o.res && name == o.name; }
};
struct NameKeyHash {
    size_t operator()(const NameKey &k) const {
        return std::hash<std::string>()(k.name) ^ (reinterpret_cast<uintptr_t>(k.res) * 31);
    }
};

// The index of one category dictionary of one resource dictionary.
struct ResKey {
    const uint8_t *res;
    std::string category;
    bool operator==(const ResKey &o) const { return res == o.res && category == o.category; }
};
struct ResKeyHash {
    size_t operator()(const ResKey &k) const {
        return std::hash<std::string>()(k.category) ^ (reinterpret_cast<uintptr_t>(k.res) * 31);
    }
};

// What the walks of one TextCache share. The FontInfo objects are held through pointers, so they
// stay put when infos rehashes; names and the slots of the walkers keep plain pointers to them and
// rely on that. Entries are added but not removed here, so those pointers last as long as the
// table.
struct TextCacheTable {
    std::unordered_map<const Font *, std::unique_ptr<FontInfo>> infos;
    std::unordered_map<ResKey, std::unordered_map<std::string, ResValue>, ResKeyHash> indexes;
    // Tf names already resolved, by the resource dictionary they were
    // looked up in: pages that share their resources share these.
    std::unordered_map<NameKey, const FontInfo *, NameKeyHash> names;
    std::vector<std::unique_ptr<WalkerState>> spare_walkers;
    std::unique_ptr<TextScan> scan;
    // Set while a caller holds the scan, so that a nested user does not overwrite it.
    bool scan_lent = false;
};

TextCache::TextCache() = default;
// Defined here because destroying the table needs TextCacheTable to be a complete type.
TextCache::~TextCache() = default;

namespace {

// The table is made on first use. This can throw std::bad_alloc, so callers run it inside a try
// block and turn the exception into their own failure value.
TextCacheTable *table_of(TextCache *cache) {
    if (!cache->table) cache->table.reset(new TextCacheTable);
    return cache->table.get();
}

}  // namespace

namespace {

// Which codes of a single-byte font an ASCII search can read as bytes (see
// FontInfo::latin1).
void byte_reading(const Font *f, FontInfo *fi) {
    char32_t u[8];
    fi->nbsp_160 = false;
    for (uint32_t c = 0; c < 256; c++) {
        int n = font_unicode(f, c, u, 8);
        if (n == 0) {
            u[0] = c;
            n = 1;
        }
        const char32_t x = u[0];
        // The plain case: the byte and the character it shows are the same number, so comparing
        // bytes gives the right answer and the code needs no special mark.
        if (n == 1 && x == c && !silent_char(x)) {
            if (c < 0x80) fi->ident[c] = true;
            if (c == 0xA0) fi->nbsp_160 = true;
            continue;
        }
        char32_t m[3];
        // m is filled only when match_chars runs. The test below checks n and k before it reads
        // m[0], and that order must stay.
        const int k = n == 1 ? match_chars(x, m) : 0;
        // A control character reads as nothing (text/textscan.h), which
        // bytes cannot: such codes take the glyph way. Codes below 32 are
        // found by has_special's own test, so they leave special_low alone.
        fi->special[c] = n != 1 || x == 0xA0 || k != 1 || m[0] < 0x80 || silent_char(x);
        if (fi->special[c] && c >= 0x20 && c < 0x80) fi->special_low = true;
    }
}

}  // namespace

// Returns the cached measurements of f, building them on first use. Null means either a null font
// or a failed allocation, and oom tells them apart. The pointer belongs to the cache, and repeated
// calls for one font give the same one.
const FontInfo *font_info(TextCache *cache, const Font *f, int *oom) {
    if (f == nullptr) return nullptr;
    try {
        // The slot is created empty before the work is done. If an allocation fails later it stays
        // empty, so the next call builds the entry again instead of returning a half-filled one.
        auto &slot = table_of(cache)->infos[f];
        if (slot) return slot.get();
        std::unique_ptr<FontInfo> fi(new FontInfo);
        fi->font = f;
        fi->single_byte = font_single_byte(f);
        fi->vertical = font_is_vertical(f);
        if (font_metrics_known(f)) {
            // Without known metrics the FontInfo keeps its own starting values; with them, a
            // height that is not finite is replaced so that it cannot spoil the boxes worked out
            // from it.
            fi->ascent = finite_or(font_ascent(f), 0.9);
            fi->descent = finite_or(font_descent(f), -0.25);
        }
        if (fi->single_byte) {
            // The widths of a single-byte font are read once into a flat array, with 0 for those
            // that are not finite. The measuring loops can then add them without a call or a check
            // for each byte.
            for (int c = 0; c < 256; c++) fi->adv[c] = finite_or(font_advance(f, static_cast<uint32_t>(c)), 0);
            fi->adv_min = *std::min_element(fi->adv, fi->adv + 256);
            fi->adv_max = *std::max_element(fi->adv, fi->adv + 256);
            fi->widths_guessed = font_widths_guessed(f);
            fi->latin1 = !fi->vertical;
            if (fi->latin1) byte_reading(f, fi.get());
        }
        slot = std::move(fi);
        return slot.get();
    } catch (const std::bad_alloc &) {
        *oom = 1;
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// The walker.



bool cached_resource(TextCache *cache, const Document *doc, const ResourceRef &res,
                     const char *category, const uint8_t *name, int64_t len, ResValue *out, int *oom) {
    *out = ResValue{};
    if (doc == nullptr || res.buf == nullptr) return false;
    try {
        TextCacheTable *t = table_of(cache);
        // The key is the address of the resource dictionary plus the category name, so pages that
        // share a dictionary share the index too.
        ResKey key{res.buf + res.start, category};
        auto it = t->indexes.find(key);
        if (it == t->indexes.end()) {
            std::vector<ResEntry> entries;
            resource_entries(doc, res, category, &entries);
            // A category that yields no entries still gets an index, an empty one, so repeated
            // lookups do not read the dictionary again.
            std::unordered_map<std::string, ResValue> index;
            // The first of repeated keys counts, as a lookup finds it.
            for (ResEntry &e : entries) index.emplace(std::move(e.name), e.value);
            it = t->indexes.emplace(std::move(key), std::move(index)).first;
        }
        // The name is decoded before the lookup: a name written F#31 in the content finds the
        // entry F1.
        auto hit = it->second.find(name_decoded(name, len));
        if (hit == it->second.end()) return false;
        *out = hit->second;
        return true;
    } catch (const std::bad_alloc &) {
        *oom = 1;
        return false;
    }
}

// Lends out the one scan kept by the cache. Null means it is already lent or memory ran out, and
// the caller has to manage without it. What is borrowed goes back through scan_return; until then
// further borrowers get null.
TextScan *scan_borrow(TextCache *cache) {
    try {
        TextCacheTable *t = table_of(cache);
        if (t->scan_lent) return nullptr;
        if (!t->scan) t->scan.reset(new TextScan);
        // Marked as lent only after the allocation has succeeded, since a failed one would
        // otherwise block later borrowers for good.
        t->scan_lent = true;
        return t->scan.get();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Takes back only the cache's own scan. Passing the null of a refused borrow while another caller
// holds the scan changes nothing.
void scan_return(TextCache *cache, TextScan *scan) {
    if (cache->table && scan == cache->table->scan.get()) cache->table->scan_lent = false;
}

ContentWalker::ContentWalker() = default;

// A walker's state goes back to its cache for the next walk, its buffers
// with it.
ContentWalker::~ContentWalker() {
    // The cache is read here, so it must outlive the walkers that were started with it.
    if (!st || st->cache == nullptr || !st->cache->table) return;
    try {
        std::vector<std::unique_ptr<WalkerState>> &spare = st->cache->table->spare_walkers;
        // Four spare states are kept at most; a fifth is freed with its buffers. If push_back
        // throws, the state has not been moved and the walker's own pointer frees it.
        if (spare.size() < 4) spare.push_back(std::move(st));
    } catch (const std::bad_alloc &) {
    }
}

namespace {

// Matches by length and then by letter, with case counting: Tj and TJ are different operators. The
// first byte is read at once, so n must be at least 1. A keyword with no entry becomes kOther,
// which the walker still hands out.
Op keyword_op(const uint8_t *s, int64_t n) {
    const uint8_t a = s[0];
    if (n == 1) {
        switch (a) {
            case 'q': return Op::q;
            case 'Q': return Op::Q;
            case '\'': return Op::Quote;
            case '"': return Op::DQuote;
            case 'm': return Op::m;
            case 'l': return Op::l;
            case 'c': return Op::c;
            case 'v': return Op::v;
            case 'y': return Op::y;
            case 'h': return Op::h;
            case 'S': return Op::S;
            case 's': return Op::s;
            case 'f': return Op::f;
            case 'F': return Op::F;
            case 'B': return Op::B;
            case 'b': return Op::b;
            case 'n': return Op::n;
            case 'W': return Op::W;
            default: return Op::kOther;
        }
    }
    if (n == 2) {
        const uint8_t b = s[1];
        switch (a) {
            case 'c': return b == 'm' ? Op::cm : Op::kOther;
            case 'g': return b == 's' ? Op::gs : Op::kOther;
            case 'B': return b == 'T' ? Op::BT : b == 'I' ? Op::InlineImage : b == '*' ? Op::Bstar : Op::kOther;
            case 'E': return b == 'T' ? Op::ET : Op::kOther;
            case 'T':
                switch (b) {
                    case 'f': return Op::Tf;
                    case 'c': return Op::Tc;
                    case 'w': return Op::Tw;
                    case 'z': return Op::Tz;
                    case 'L': return Op::TL;
                    case 's': return Op::Ts;
                    case 'r': return Op::Tr;
                    case 'd': return Op::Td;
                    case 'D': return Op::TD;
                    case 'm': return Op::Tm;
                    case '*': return Op::Tstar;
                    case 'j': return Op::Tj;
                    case 'J': return Op::TJ;
                    default: return Op::kOther;
                }
            case 'D': return b == 'o' ? Op::Do : Op::kOther;
            case 'r': return b == 'e' ? Op::re : Op::kOther;
            case 'f': return b == '*' ? Op::fstar : Op::kOther;
            case 'b': return b == '*' ? Op::bstar : Op::kOther;
            case 'W': return b == '*' ? Op::Wstar : Op::kOther;
            case 's': return b == 'h' ? Op::sh : Op::kOther;
            case 'd': return b == '0' ? Op::d0 : b == '1' ? Op::d1 : Op::kOther;
            default: return Op::kOther;
        }
    }
    if (n == 3) {
        if (s[0] == 'B' && s[1] == 'D' && s[2] == 'C') return Op::BDC;
        if (s[0] == 'B' && s[1] == 'M' && s[2] == 'C') return Op::BMC;
        if (s[0] == 'E' && s[1] == 'M' && s[2] == 'C') return Op::EMC;
    }
    return Op::kOther;
}

// The last k operands as numbers, out[k - 1] the top: operands missing
// below the top (or not numbers) read as 0.
void numbers(const WalkerState *st, int k, double *out) {
    for (int i = 0; i < k; i++) out[i] = 0;
    int64_t at = st->nargs - 1;
    for (int i = k - 1; i >= 0 && at >= 0; i--, at--) {
        // Reading stops at the first operand from the top that is not a number. With k = 2, "5 /X
        // 7" gives 0 and 7, not 5 and 7.
        if (st->args[at].kind != kTokNumber) break;
        out[i] = st->args[at].num;
    }
}

// The strict companion of numbers, used for cm and Tm. Filling a short operand list with zeros
// would make a matrix that squeezes the text to a line or a point; those operators are skipped
// instead.
bool have_numbers(const WalkerState *st, int k) {
    if (st->nargs < k) return false;
    for (int64_t i = st->nargs - k; i < st->nargs; i++)
        if (st->args[i].kind != kTokNumber) return false;
    return true;
}

// The same as mat_mul with a pure move as the first matrix, so tx and ty are measured in m's own
// units. For m = 2 0 0 2 10 20, a move by (5, 0) gives e = 20 and leaves f at 20.
Matrix translate(double tx, double ty, const Matrix &m) {
    Matrix r = m;
    r.e = tx * m.a + ty * m.c + m.e;
    r.f = tx * m.b + ty * m.d + m.f;
    return r;
}

const FontInfo *default_font(WalkerState *st) {
    const Font *f = font_default(&st->cache->fonts, &st->oom);
    return f ? font_info(st->cache, f, &st->oom) : nullptr;
}

// Notes the font of a name for the rest of the walk.
const FontInfo *remember(WalkerState *st, const uint8_t *n, int64_t nl, const FontInfo *fi) {
    // The slots are filled in a ring, so the ninth name replaces the first. A failed lookup is not
    // noted and will be tried again.
    if (fi != nullptr && nl <= kNameMax) {
        NameSlot &s = st->names[st->next_name];
        st->next_name = (st->next_name + 1) % kNameCache;
        s.len = static_cast<int>(nl);
        std::memcpy(s.name, n, static_cast<size_t>(nl));
        s.font = fi;
    }
    return fi;
}

// gs with an ExtGState that has a /Font entry: its font and size become
// the text state's, as they would by Tf.
void gs_font(WalkerState *st, const Token &name) {
    ResValue g, fv;
    double size = 0;
    if (!cached_resource(st->cache, st->doc, st->res, "ExtGState", st->lx.data + name.start + 1,
                         name.end - name.start - 1, &g, &st->oom) ||
        !extgstate_font(st->doc, g, &fv, &size))
        return;
    // A positive number names an indirect object; otherwise the font dictionary stands inline in
    // the buffer and is read from its offsets.
    const Font *f = fv.num > 0 ? font_get(st->doc, &st->cache->fonts, fv.num, &st->oom)
                               : font_get_inline(st->doc, &st->cache->fonts, fv.buf, fv.off, fv.end, &st->oom);
    const FontInfo *fi = f ? font_info(st->cache, f, &st->oom) : nullptr;
    // A font that cannot be had leaves both font and size as they were. The caller tests oom
    // afterwards, since this function reports nothing.
    if (fi == nullptr) return;
    st->gs.ts.font = fi;
    st->gs.ts.size = size;
}

// The font a Tf name selects, remembered for the rest of the walk.
const FontInfo *resolve_font(WalkerState *st, const Token &name) {
    const uint8_t *n = st->lx.data + name.start + 1;
    const int64_t nl = name.end - name.start - 1;
    if (nl <= kNameMax) {
        for (const NameSlot &s : st->names)
            if (s.len == nl && std::memcmp(s.name, n, static_cast<size_t>(nl)) == 0) return s.font;
    }
    // Then the operation's names, for resources shared by many pages.
    NameKey key;
    bool keyed = false;
    try {
        key.res = st->res.buf != nullptr ? st->res.buf + st->res.start : nullptr;
        key.name.assign(reinterpret_cast<const char *>(n), static_cast<size_t>(nl));
        keyed = true;
        auto it = table_of(st->cache)->names.find(key);
        if (it != st->cache->table->names.end()) return remember(st, n, nl, it->second);
    } catch (const std::bad_alloc &) {
        st->oom = 1;
        return nullptr;
    }
    const Font *f = nullptr;
    ResValue v;
    if (cached_resource(st->cache, st->doc, st->res, "Font", n, nl, &v, &st->oom)) {
        if (v.num > 0)
            f = font_get(st->doc, &st->cache->fonts, v.num, &st->oom);
        else
            f = font_get_inline(st->doc, &st->cache->fonts, v.buf, v.off, v.end, &st->oom);
    } else {
        // A name the resources do not list is shown in the default font, so its text can still be
        // measured.
        f = font_default(&st->cache->fonts, &st->oom);
    }
    const FontInfo *fi = f ? font_info(st->cache, f, &st->oom) : nullptr;
    if (fi != nullptr && keyed) {
        try {
            st->cache->table->names.emplace(std::move(key), fi);
        } catch (const std::bad_alloc &) {
            st->oom = 1;
            return nullptr;
        }
    }
    return remember(st, n, nl, fi);
}

// Whether a string holds a code FontInfo::special marks. Most fonts mark
// only codes below 32 and of 128 and above, and most strings hold none of
// those: they are looked for sixteen bytes at a time first (a signed
// compare with 32 finds both).
bool has_special(const FontInfo *fi, const uint8_t *s, int64_t n) {
    // The table lookup at the end is the real answer; the steps before it only prove quickly that
    // no marked code can be present. They hold only when no code from 32 to 127 is marked, which
    // is what special_low tells.
    int64_t i = 0;
    if (!fi->special_low) {
#if defined(__SSE2__)
        const __m128i low = _mm_set1_epi8(0x20);
        auto odd = [&](const uint8_t *p) {
            // As signed bytes, 0x80 to 0xFF are negative, so one comparison with 32 catches them
            // together with the control codes.
            return _mm_movemask_epi8(_mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), low));
        };
        int high = 0;
        for (; i + 16 <= n; i += 16) high |= odd(s + i);
        if (high == 0) {
            // For n = 40 the loop covers bytes 0 to 31 and this step reads 24 to 39. A string
            // under sixteen bytes has no room for that and is tested byte by byte.
            if (i < n && n >= 16) {
                // The last sixteen bytes, overlapping the ones already seen.
                if (odd(s + n - 16) == 0) return false;
            } else {
                for (; i < n; i++)
                    if (s[i] >= 0x80 || s[i] < 0x20) break;
                if (i == n) return false;
            }
        }
        // Something outside the plain range turned up, which need not be marked, so the table is
        // asked from the first byte on.
        i = 0;
#endif
    }
    uint8_t sp = 0;
    for (; i < n; i++) sp |= fi->special[s[i]];
    return sp != 0;
}

// Sums the advances of one decoded string: the pen moves by the result, the
// glyph count grows by the codes read.
double string_advance(const TextState &ts, const uint8_t *s, int64_t n, int64_t *glyphs,
                      bool *special) {
    // The text state must have a font; callers test that. The special flag is worked out only for
    // horizontal single-byte fonts and stays false for others.
    const FontInfo *fi = ts.font;
    *special = false;
    if (fi->single_byte && !fi->vertical) {
        // Four sums, so the additions do not wait on one another.
        double w0 = 0, w1 = 0, w2 = 0, w3 = 0;
        int64_t spaces = 0;
        int64_t i = 0;
        for (; i + 4 <= n; i += 4) {
            w0 += fi->adv[s[i]];
            w1 += fi->adv[s[i + 1]];
            w2 += fi->adv[s[i + 2]];
            w3 += fi->adv[s[i + 3]];
        }
        for (; i < n; i++) w0 += fi->adv[s[i]];
        *special = has_special(fi, s, n);
        // Spaces matter only when there is word spacing, so counting them is skipped otherwise.
        // memchr jumps from one space to the next.
        if (ts.word_space != 0) {
            const void *p = std::memchr(s, ' ', static_cast<size_t>(n));
            while (p != nullptr) {
                spaces++;
                const int64_t at = static_cast<const uint8_t *>(p) - s + 1;
                p = at < n ? std::memchr(s + at, ' ', static_cast<size_t>(n - at)) : nullptr;
            }
        }
        const double w = (w0 + w1) + (w2 + w3);
        *glyphs += n;
        // Character spacing counts once per code and word spacing once per space, both scaled
        // along with the widths. Widths adding up to 1.25 at size 10, with three codes, spacing 1,
        // one space and word spacing 2, give 12.5 + 3 + 2 = 17.5 at scale 1.
        return (w * ts.size + static_cast<double>(n) * ts.char_space +
                static_cast<double>(spaces) * ts.word_space) *
               ts.scale;
    }
    double pen = 0;
    int64_t i = 0;
    while (i < n) {
        uint32_t code = 0;
        int k = font_next_code(fi->font, s + i, n - i, &code);
        // A code takes at least one byte, whatever the font answers, or the loop would not end.
        if (k < 1) k = 1;
        // Word spacing belongs to the single-byte code 32. A multi-byte code of the same value
        // does not get it.
        const bool space = fi->single_byte && k == 1 && code == 32;
        if (fi->vertical) {
            double w1 = 0, vx = 0, vy = 0;
            font_vertical(fi->font, code, &w1, &vx, &vy);
            // Down a vertical line the horizontal scale plays no part, so it is left out here and
            // applied in the other branch.
            pen += finite_or(w1, 0) * ts.size + ts.char_space + (space ? ts.word_space : 0);
        } else {
            pen += (finite_or(font_advance(fi->font, code), 0) * ts.size + ts.char_space +
                    (space ? ts.word_space : 0)) *
                   ts.scale;
        }
        i += k;
        (*glyphs)++;
    }
    return pen;
}

// The pen moves by a TJ number: thousandths of the font size, backwards.
double tj_shift(const TextState &ts, double num) {
    // A number of 200 at size 10 and scale 1 moves the pen by -2, which tightens the text; a
    // negative number opens a gap.
    const double d = num / 1000.0 * ts.size;
    return ts.font != nullptr && ts.font->vertical ? -d : -d * ts.scale;
}

bool add_elem(WalkerState *st, const ShowElem &e) {
    if (!grow(&st->elems, &st->elems_cap, st->nelems + 1)) return false;
    st->elems[st->nelems++] = e;
    return true;
}

// Lists the show operator's strings and numbers, decodes the strings into
// the pool and measures them; moves the text matrix past them.
// Moves the text matrix past a deferred show.
void settle(WalkerState *st) {
    if (!st->deferred) return;
    // The flag is cleared first, so a show moves the matrix once at most.
    st->deferred = false;
    int64_t glyphs = 0;
    bool special = false;
    const double pen = string_advance(st->deferred_ts, st->deferred_bytes, st->deferred_n, &glyphs, &special);
    // The move is along x alone because only horizontal fonts are deferred. A pen that is not
    // finite is dropped, and the text matrix stays usable.
    if (std::isfinite(pen)) st->tm = translate(pen, 0, st->tm);
}

bool run_show(WalkerState *st, WalkOp *op) {
    // The pending show has to be settled before rec.tm is copied below, or this show would start
    // where the previous one began.
    settle(st);
    st->nelems = 0;
    // The pool is reused, so strings decoded for the previous operator are overwritten. A consumer
    // must finish with them, or copy them, before it asks for the next operator.
    st->pool_len = 0;
    // The default font goes into the graphics state itself, so later shows find it there until a
    // Tf, a gs or a Q changes it.
    if (st->gs.ts.font == nullptr) st->gs.ts.font = default_font(st);
    if (st->gs.ts.font == nullptr) return false;
    ShowRec &rec = op->show;
    rec.op = op->op;
    rec.start = op->start;
    rec.kw = op->kw;
    rec.end = op->end;
    rec.ts = st->gs.ts;
    rec.tm = st->tm;
    rec.ctm = st->gs.ctm;
    rec.glyphs = 0;
    const uint8_t *data = st->lx.data;
    double pen = 0;
    int64_t first = 0, last = st->nargs;  // the tokens that make the operand
    if (op->op == Op::TJ) {
        int64_t open = -1;
        for (int64_t i = st->nargs - 1; i >= 0; i--)
            if (st->args[i].kind == kTokArrayOpen) open = i;
        // The outermost array that reaches the operator; nested arrays are
        // read through.
        if (open < 0) return true;
        first = open + 1;
    } else {
        int64_t sidx = -1;
        for (int64_t i = st->nargs - 1; i >= 0; i--)
            if (st->args[i].kind == kTokString || st->args[i].kind == kTokHexString) {
                sidx = i;
                break;
            }
        // A show without a string is still handed out, with no elements and the pen unmoved.
        if (sidx < 0) return true;
        first = sidx;
        last = sidx + 1;
    }
    for (int64_t i = first; i < last; i++) {
        const Token &t = st->args[i];
        ShowElem e;
        e.tok = t;
        if (t.kind == kTokNumber) {
            e.pen0 = pen;
            pen += tj_shift(rec.ts, t.num);
            e.pen1 = pen;
        } else if (t.kind == kTokString || t.kind == kTokHexString) {
            e.is_string = true;
            const uint8_t *b;
            if (t.kind == kTokString && t.plain) {
                // Nothing to decode: the bytes are read where they stand.
                e.ext = b = data + t.start + 1;
                // The token includes its two parentheses. For (abc) from 10 to 15 the text starts
                // at 11 and has 15 - 10 - 2 = 3 bytes.
                e.nbytes = t.end - t.start - 2;
            } else {
                const int64_t room = t.end - t.start;
                // Decoding does not make a string longer than its source, so the token's length is
                // room enough.
                if (!grow(&st->pool, &st->pool_cap, st->pool_len + room + 1)) return false;
                // An offset and not a pointer, because a later string of the same TJ may grow the
                // pool and move it. Plain strings use ext instead and do not touch the pool.
                e.bytes = st->pool_len;
                e.nbytes = string_decode(data, t, st->pool + st->pool_len, nullptr);
                st->pool_len += e.nbytes;
                b = st->pool + e.bytes;
            }
            e.glyph0 = rec.glyphs;
            e.pen0 = pen;
            const FontInfo *fi = rec.ts.font;
            if (op->op != Op::TJ && e.ext != nullptr && fi->single_byte && !fi->vertical) {
                // Measured when needed (see WalkerState::deferred).
                st->deferred = true;
                st->deferred_bytes = b;
                st->deferred_n = e.nbytes;
                st->deferred_ts = rec.ts;
                // In a single-byte font the glyph count is the byte count, so it is known without
                // measuring.
                rec.glyphs += e.nbytes;
                e.special = has_special(fi, b, e.nbytes);
                // NAN tells consumers that the end of the pen is not worked out; text_advance can
                // give it from the bytes and the text state.
                e.pen1 = NAN;
                if (!add_elem(st, e)) return false;
                op->elems = st->elems;
                op->nelems = static_cast<int>(st->nelems);
                return true;
            }
            pen += string_advance(rec.ts, b, e.nbytes, &rec.glyphs, &e.special);
            e.pen1 = pen;
        } else {
            // Names, brackets and the like get no element. show_glyphs counts numbers and strings
            // by the same rule, and Glyph::elem points at the right element only while both agree.
            continue;
        }
        if (!add_elem(st, e)) return false;
    }
    // A pen that overflowed is not applied, so one bad number does not spoil the position of the
    // text after it.
    if (std::isfinite(pen)) {
        if (rec.ts.font->vertical)
            st->tm = translate(0, pen, st->tm);
        else
            st->tm = translate(pen, 0, st->tm);
    }
    op->elems = st->elems;
    op->nelems = static_cast<int>(st->nelems > INT32_MAX ? INT32_MAX : st->nelems);
    return true;
}

// Points are mapped as they arrive, with the matrix in force at that moment, so a cm later in the
// path does not shift them.
void path_point(WalkerState *st, double x, double y) {
    double px, py;
    mat_apply(st->gs.ctm, x, y, &px, &py);
    // box_add drops such a point, which would leave a box smaller than the path. The flag keeps
    // that box from being reported or used as a clip.
    if (!std::isfinite(px) || !std::isfinite(py)) st->path_lost = true;
    box_add(&st->path, px, py);
}

// true, false and null come out of the tokenizer as keywords but are operands. Taken for
// operators, they would cut a property list in two and part the operands from their real operator.
// The length and first letter rule out most keywords before the full comparisons.
bool dict_word(const uint8_t *d, const Token &t) {
    const int64_t n = t.end - t.start;
    if (n != 4 && n != 5) return false;
    const uint8_t c = d[t.start];
    if (c != 't' && c != 'f' && c != 'n') return false;
    return tok_is(d, t, "true") || tok_is(d, t, "false") || tok_is(d, t, "null");
}

}  // namespace

// Readies w for one content stream and returns -1 when memory runs out, 0 otherwise. A spare state
// is reset and reused with its buffers. The data is not copied, so it must outlast the walk, as
// must doc, cache and what res points to.
int walker_init(ContentWalker *w, const Document *doc, TextCache *cache, const uint8_t *data,
                int64_t len, const ResourceRef &res, const Matrix &ctm) {
    try {
        std::vector<std::unique_ptr<WalkerState>> &spare = table_of(cache)->spare_walkers;
        if (!spare.empty()) {
            w->st = std::move(spare.back());
            spare.pop_back();
            w->st->reset();
        } else {
            w->st.reset(new WalkerState);
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    WalkerState *st = w->st.get();
    st->doc = doc;
    st->cache = cache;
    st->res = res;
    st->lx = Lexer{data, data == nullptr ? 0 : len, 0};
    st->gs.ctm = ctm;
    return 0;
}

// Has to come after walker_init, which is what gives w its state. The clip goes into the current
// graphics state: set before the first operator, it is what the outermost level starts from.
void walker_set_clip(ContentWalker *w, const Box &clip) {
    w->st->gs.clip = clip;
    w->st->gs.clip_known = true;
}

int walker_depth(const ContentWalker *w) { return w->st->depth; }

void walker_limit_error(int code, const char *place, const char *what) {
    // The limits are spelled out in the messages, so changing one must fail to compile until its
    // text is changed too.
    static_assert(kWalkMaxDepth == 65536 && kWalkMaxOperands == 1048576, "the messages name the limits");
    if (code == kWalkTooDeep)
        set_error("%s saves more than 65536 graphics states (q) at once " INKVEIL_DASH " %s", place, what);
    else
        set_error("%s gives one operator more than 1048576 operands " INKVEIL_DASH " %s", place, what);
}

void walker_page_limit_error(int code, int page, const char *what) {
    // The longest text is 25 characters and an 11-character number, 37 bytes with the terminator.
    char place[48];
    std::snprintf(place, sizeof place, "a content stream of page %d", page);
    walker_limit_error(code, place, what);
}
int64_t walker_open_image(const ContentWalker *w) { return w->st->open_image; }
const TextState &walker_text_state(const ContentWalker *w) { return w->st->gs.ts; }
const Matrix &walker_ctm(const ContentWalker *w) { return w->st->gs.ctm; }
// The pool belongs to the walker. The pointer and what it holds are good until the next
// walker_next, which may move or overwrite them.
const uint8_t *walker_bytes(const ContentWalker *w) { return w->st->pool; }

// Returns 1 with an operator in op, 0 at the end of the content, -1 when memory fails, or the code
// of the limit that was hit. A limit is remembered, so asking again gives the same code. The
// arrays op points to belong to the walker and are good until the next call.
int walker_next(ContentWalker *w, WalkOp *op) {
    WalkerState *st = w->st.get();
    if (st->oom) return -1;
    if (st->limit != 0) return st->limit;
    const uint8_t *data = st->lx.data;
    st->nargs = 0;
    bool cut = false;
    Token t;
    int64_t first = -1;
    for (;;) {
        // Operands at the very end with no operator after them are dropped.
        if (!lex_next(&st->lx, &t)) return 0;
        if (first < 0) first = t.start;
        if (t.kind == kTokKeyword && !dict_word(data, t)) break;
        if (t.kind == kTokJunk) continue;
        if (st->nargs >= kMaxArgs) {
            // Reading goes on without keeping the operands, so the walk fails only if an operator
            // really follows.
            cut = true;
            continue;
        }
        if (!grow(&st->args, &st->args_cap, st->nargs + 1)) return -1;
        st->args[st->nargs++] = t;
    }
    // An operator whose operands were not all kept could be read wrongly
    // (a show's last strings lost): the walk ends there.
    if (cut) return st->limit = kWalkTooManyOperands;
    // Only the fields every operator sets are reset (the record is large,
    // and most operators are no show).
    op->op = keyword_op(data + t.start, t.end - t.start);
    op->elems = nullptr;
    op->nelems = 0;
    op->name = Token{};
    op->dict_start = op->dict_end = op->data_start = op->data_end = 0;
    op->closed = true;
    op->path_box = Box{};
    op->underflow = false;
    op->start = first;
    op->kw = t.start;
    op->end = t.end;
    op->depth = st->depth;
    op->ctm = st->gs.ctm;
    op->clip = st->gs.clip;
    op->clip_known = st->gs.clip_known;
    op->deep = false;  // see WalkOp::deep
    op->args = st->args;
    op->nargs = static_cast<int>(st->nargs);
    // In "/OC /MC0 BDC" the tag is /OC and the name after it stands for the properties, so taking
    // the last name, as the other branch does, would give the wrong one.
    if (op->op == Op::BDC || op->op == Op::BMC) {
        // The tag is the first operand.
        if (st->nargs > 0 && st->args[0].kind == kTokName) op->name = st->args[0];
    } else if (op->op == Op::Tf || op->op == Op::Do || op->op == Op::gs || op->op == Op::sh ||
               op->op == Op::kOther) {
        // The last name (kOther: scn and cs name colour spaces and patterns).
        for (int64_t i = st->nargs - 1; i >= 0; i--)
            if (st->args[i].kind == kTokName) {
                op->name = st->args[i];
                break;
            }
    }
    double v[6];
    TextState &ts = st->gs.ts;
    switch (op->op) {
        case Op::q:
            // A Q past the saved states would restore nothing and leave
            // later glyphs placed with a deeper level's matrix.
            if (st->depth >= kMaxDepth) return st->limit = kWalkTooDeep;
            // The saved states double from 16 and are kept for the next walk; depth, not the
            // vector's size, tells how many are in use.
            if (static_cast<size_t>(st->depth) >= st->stack.size()) {
                try {
                    st->stack.resize(std::max<size_t>(16, st->stack.size() * 2));
                } catch (const std::bad_alloc &) {
                    st->oom = 1;
                    return -1;
                }
            }
            st->stack[static_cast<size_t>(st->depth)] = st->gs;
            st->depth++;
            break;
        case Op::Q:
            // A Q without a q changes nothing, and the flag lets the consumer see it.
            if (st->depth == 0) {
                op->underflow = true;
                break;
            }
            st->depth--;
            st->gs = st->stack[static_cast<size_t>(st->depth)];
            break;
        case Op::cm:
            if (have_numbers(st, 6)) {
                numbers(st, 6, v);
                const Matrix m{v[0], v[1], v[2], v[3], v[4], v[5]};
                // The new matrix goes first, so it works inside the space set up so far. A product
                // that is not finite is thrown away and the old matrix stays.
                Matrix r = mat_mul(m, st->gs.ctm);
                if (std::isfinite(r.a) && std::isfinite(r.b) && std::isfinite(r.c) &&
                    std::isfinite(r.d) && std::isfinite(r.e) && std::isfinite(r.f))
                    st->gs.ctm = r;
            }
            break;
        case Op::BT:
            // The text matrix starts afresh, so the position after the pending show is not needed
            // any more.
            st->deferred = false;
            st->tm = st->tlm = Matrix{};
            break;
        // The text matrix and a pending show are kept, so text shown outside BT and ET goes on
        // from where the last show ended.
        case Op::ET:
            break;
        case Op::Tf: {
            numbers(st, 1, v);
            // The size is taken even when the name leads nowhere; the default font is then used at
            // that size.
            ts.size = finite_or(v[0], 0);
            const FontInfo *fi = nullptr;
            if (op->name.kind == kTokName) fi = resolve_font(st, op->name);
            if (st->oom) return -1;
            if (fi == nullptr) fi = default_font(st);
            if (st->oom) return -1;
            ts.font = fi;
            break;
        }
        case Op::gs:
            // An ExtGState's /Font selects a font and size as Tf does.
            if (op->name.kind == kTokName) gs_font(st, op->name);
            if (st->oom) return -1;
            break;
        case Op::Tc: numbers(st, 1, v); ts.char_space = finite_or(v[0], 0); break;
        case Op::Tw: numbers(st, 1, v); ts.word_space = finite_or(v[0], 0); break;
        // A percentage in the content and a factor here: 50 becomes 0.5.
        case Op::Tz: numbers(st, 1, v); ts.scale = finite_or(v[0] / 100.0, 1); break;
        case Op::TL: numbers(st, 1, v); ts.leading = finite_or(v[0], 0); break;
        case Op::Ts: numbers(st, 1, v); ts.rise = finite_or(v[0], 0); break;
        case Op::Tr: numbers(st, 1, v); ts.render = static_cast<int>(finite_or(v[0], 0) >= 0 && v[0] < 8 ? v[0] : 0); break;
        case Op::Td:
        case Op::TD:
            numbers(st, 2, v);
            // TD also sets the leading to the downward move: "0 -14 TD" gives 14, and a T* after
            // it goes down by 14 more.
            if (op->op == Op::TD) ts.leading = finite_or(-v[1], 0);
            if (std::isfinite(v[0]) && std::isfinite(v[1])) {
                // Dropped only once the move is known to be good. If the operands are refused the
                // old text matrix stays in use, and the pending show still has to be added to it.
                st->deferred = false;
                // The move starts from the line matrix, that is from the start of the line and not
                // from the pen.
                st->tm = st->tlm = translate(v[0], v[1], st->tlm);
            }
            break;
        case Op::Tm:
            if (have_numbers(st, 6)) {
                numbers(st, 6, v);
                bool ok = true;
                for (double x : v) ok = ok && std::isfinite(x);
                if (ok) {
                    // As with Td, a refused matrix must leave the pending show in place.
                    st->deferred = false;
                    st->tm = st->tlm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
                }
            }
            break;
        case Op::Tstar:
            st->deferred = false;
            st->tm = st->tlm = translate(0, -ts.leading, st->tlm);
            break;
        case Op::DQuote: {
            // aw ac string: Tw and Tc are set, then it is '.
            double aw = 0, ac = 0;
            int nums = 0;
            double got[2] = {0, 0};
            // The first two numbers count, from the front, as the string comes after them.
            for (int64_t i = 0; i < st->nargs && nums < 2; i++)
                if (st->args[i].kind == kTokNumber) got[nums++] = st->args[i].num;
            aw = got[0];
            ac = got[1];
            ts.word_space = finite_or(aw, 0);
            ts.char_space = finite_or(ac, 0);
        }
            [[fallthrough]];
        case Op::Quote:
            // The line move of T* happens before the show. It sets the text matrix afresh, so
            // nothing of an earlier pending show is lost.
            st->deferred = false;
            st->tm = st->tlm = translate(0, -ts.leading, st->tlm);
            [[fallthrough]];
        case Op::Tj:
        case Op::TJ:
            if (!run_show(st, op)) return -1;
            break;
        case Op::m:
        case Op::l:
            numbers(st, 2, v);
            path_point(st, v[0], v[1]);
            break;
        case Op::c:
            numbers(st, 6, v);
            // The control points go into the box along with the end point. A Bézier curve lies
            // within the hull of its points, so the box holds the curve, though it may be larger
            // than needed.
            for (int i = 0; i < 6; i += 2) path_point(st, v[i], v[i + 1]);
            break;
        case Op::v:
        case Op::y:
            numbers(st, 4, v);
            // Two points are enough: the missing control point coincides with the current point
            // for v and with the end point for y.
            for (int i = 0; i < 4; i += 2) path_point(st, v[i], v[i + 1]);
            break;
        case Op::re:
            numbers(st, 4, v);
            // Four corners, since the matrix may turn the rectangle. A negative width or height
            // needs no care, as the box sorts out its sides.
            path_point(st, v[0], v[1]);
            path_point(st, v[0] + v[2], v[1]);
            path_point(st, v[0], v[1] + v[3]);
            path_point(st, v[0] + v[2], v[1] + v[3]);
            break;
        case Op::W:
        case Op::Wstar:
            if (!st->path_lost) op->path_box = st->path;
            // W only announces the clip; it takes effect at the operator that paints or ends the
            // path.
            st->clip_pending = true;
            break;
        case Op::S: case Op::s: case Op::f: case Op::F: case Op::fstar: case Op::B:
        case Op::Bstar: case Op::b: case Op::bstar: case Op::n:
            if (!st->path_lost) op->path_box = st->path;
            // The clip a W set takes effect here. A path whose box is not
            // known leaves the clip as it was: the new one lies inside it.
            if (st->clip_pending && !st->path_lost) {
                // A clip can only shrink within one level. With no known clip the path's box is
                // taken as it is, which is no smaller than the real clip.
                st->gs.clip = st->gs.clip_known ? box_intersect(st->gs.clip, st->path) : st->path;
                st->gs.clip_known = true;
            }
            st->clip_pending = false;
            st->path = Box{};
            st->path_lost = false;
            break;
        case Op::InlineImage: {
            // The tokenizer's rule: the dictionary runs to ID, whatever
            // stands between; without an ID this BI began no image, and the
            // tokens after it are read as content.
            InlineImage img;
            op->dict_start = t.end;
            // The tokenizer stands just behind BI here. On failure the operator is turned into
            // kOther with empty ranges, so the consumer sees no image.
            if (!lex_inline_image(&st->lx, &img)) {
                op->op = Op::kOther;
                op->dict_end = op->dict_start;
                op->data_start = op->data_end = op->dict_start;
                break;
            }
            op->dict_end = img.id;
            op->data_start = img.data_start;
            op->data_end = img.data_end;
            op->end = img.end;
            // Skips the image data, whose bytes could otherwise be read as operators.
            st->lx.pos = img.end;
            if (!img.closed) {
                // No end: what follows is read as content, so that no text
                // can hide behind a broken image.
                op->closed = false;
                // Only the first such place is kept for walker_open_image.
                if (st->open_image < 0) st->open_image = img.end;
            }
            break;
        }
        default:
            break;
    }
    // Some steps of the switch note a failed allocation only in oom, so it is tested once more
    // before the operator is handed out.
    return st->oom ? -1 : 1;
}

// ---------------------------------------------------------------------------
// Placing glyphs.

GlyphList::~GlyphList() {
    std::free(items);
    std::free(text);
    std::free(toks);
    std::free(bytes);
    std::free(src);
}

namespace {

}  // namespace

// The box around a stretch of a line from x0 to x1, in text space with the font size already in
// those numbers; trm takes it to the page. At size 10 with ascent 0.9, descent -0.25 and no rise,
// the heights run from -2.5 to 9. Without a font the box is empty.
Box text_span_box(const TextState &ts, const Matrix &trm, double x0, double x1) {
    Box b;
    const FontInfo *fi = ts.font;
    if (fi == nullptr) return b;
    double ylo = fi->descent * ts.size + ts.rise, yhi = fi->ascent * ts.size + ts.rise;
    if (yhi < ylo) std::swap(ylo, yhi);
    const double xs[2] = {x0, x1}, ys[2] = {ylo, yhi};
    for (double x : xs)
        for (double y : ys) {
            double px, py;
            mat_apply(trm, x, y, &px, &py);
            box_add(&b, px, py);
        }
    return b;
}

double text_advance(const TextState &ts, const uint8_t *s, int64_t n) {
    if (ts.font == nullptr) return 0;
    int64_t glyphs = 0;
    bool special = false;
    return string_advance(ts, s, n, &glyphs, &special);
}

// The TJ number that moves the pen as far as showing this code would. At width 0.5, size 10 and
// character spacing 1 the advance is 6 and the answer -600, which tj_shift turns back into 6. The
// horizontal scale cancels out. Multi-byte and vertical fonts get 0.
double glyph_tj(const TextState &ts, uint32_t code) {
    const FontInfo *fi = ts.font;
    if (fi == nullptr || !fi->single_byte || fi->vertical) return 0;
    const double adv = fi->adv[code & 0xFF] * ts.size + ts.char_space + (code == 32 ? ts.word_space : 0);
    const double tj = ts.size != 0 ? -adv * 1000.0 / ts.size : 0;
    return std::isfinite(tj) ? tj : 0;
}

// Places the glyphs from up to, but not including, to, for a show that walker_next recorded. The
// operands are read again from the stream, so data must be the bytes the walk used. Returns -1
// when memory fails and 0 otherwise, also when there is nothing to place; the count in out tells
// how many there are. The list's buffers are kept for the next call.
int show_glyphs(const uint8_t *data, int64_t len, const ShowRec &rec, GlyphList *out,
                bool with_text, int64_t from, int64_t to) {
    out->count = 0;
    out->text_count = 0;
    out->first = from;
    const TextState &ts = rec.ts;
    const FontInfo *fi = ts.font;
    if (fi == nullptr || rec.start < 0 || rec.kw > len || rec.start > rec.kw) return 0;
    // The operand tokens again.
    GlyphList &sc = *out;
    int64_t ntoks = 0;
    // The end is set at the operator's keyword, so the tokens are the same operands the walker
    // saw, without the operator.
    Lexer lx{data, rec.kw, rec.start};
    Token t;
    while (lex_next(&lx, &t)) {
        if (t.kind == kTokKeyword || t.kind == kTokJunk) continue;
        if (!grow(&sc.toks, &sc.toks_cap, ntoks + 1)) return -1;
        sc.toks[ntoks++] = t;
    }
    int64_t first = 0, last = ntoks;
    // The choice of the array or string must match run_show, or the elements and glyph numbers
    // here would not fit its record.
    if (rec.op == Op::TJ) {
        int64_t open = -1;
        for (int64_t i = ntoks - 1; i >= 0; i--)
            if (sc.toks[i].kind == kTokArrayOpen) open = i;
        if (open < 0) return 0;
        first = open + 1;
    } else {
        int64_t sidx = -1;
        for (int64_t i = ntoks - 1; i >= 0; i--)
            if (sc.toks[i].kind == kTokString || sc.toks[i].kind == kTokHexString) {
                sidx = i;
                break;
            }
        if (sidx < 0) return 0;
        first = sidx;
        last = sidx + 1;
    }
    // Text space goes through the text matrix first and the page's matrix second.
    const Matrix trm = mat_mul(rec.tm, rec.ctm);
    const double size = ts.size;
    const double hs = fi->vertical ? 1.0 : ts.scale;
    // Horizontal text: the points at x 0 on the box's two heights and on
    // the origin's.
    double ylo = fi->descent * size + ts.rise, yhi = fi->ascent * size + ts.rise;
    if (yhi < ylo) std::swap(ylo, yhi);
    // For upright lines y takes only two values, so its share of the mapping is worked out once
    // for the whole show.
    const double base0x = trm.c * ylo + trm.e, base0y = trm.d * ylo + trm.f;
    const double base1x = trm.c * yhi + trm.e, base1y = trm.d * yhi + trm.f;
    const double base_rx = trm.c * ts.rise + trm.e, base_ry = trm.d * ts.rise + trm.f;
    double pen = 0;
    int64_t elem = -1;
    int64_t gidx = 0;  // glyphs of the operator so far
    // Guessed widths: how much further forward and back than the pen the
    // glyphs so far could have taken it.
    const bool guessed = fi->widths_guessed && fi->single_byte && !fi->vertical;
    double slack_fwd = 0, slack_back = 0;
    auto add_slack = [&](uint8_t c) {
        const double u = std::fabs(size * ts.scale);
        // A real width may be larger than the guess by up to kGuessedAdvanceMax less the guess, or
        // smaller by up to the guess less kGuessedAdvanceMin. Both sums grow with each glyph, so
        // the doubt widens along the string.
        slack_fwd += std::max(0.0, kGuessedAdvanceMax - fi->adv[c]) * u;
        slack_back += std::max(0.0, fi->adv[c] - kGuessedAdvanceMin) * u;
    };
    for (int64_t i = first; i < last; i++) {
        const Token &tk = sc.toks[i];
        if (tk.kind == kTokNumber) {
            elem++;
            pen += tj_shift(ts, tk.num);
            continue;
        }
        if (tk.kind != kTokString && tk.kind != kTokHexString) continue;
        elem++;
        // A plain string is read where it stands, its source offsets
        // worked out; others are decoded with their offsets.
        const bool plain = tk.kind == kTokString && tk.plain;
        const uint8_t *bytes;
        int64_t n;
        if (plain) {
            bytes = data + tk.start + 1;
            n = tk.end - tk.start - 2;
        } else {
            const int64_t room = tk.end - tk.start + 1;
            // The offsets need one entry more than the bytes: the last code's src_end is read at
            // index n.
            if (!grow(&sc.bytes, &sc.bytes_cap, room) || !grow(&sc.src, &sc.src_cap, room + 1)) return -1;
            n = string_decode(data, tk, sc.bytes, sc.src);
            bytes = sc.bytes;
        }
        auto src_of = [&](int64_t k) { return plain ? tk.start + 1 + k : sc.src[k]; };
        int64_t k = 0;
        while (k < n) {
            // Glyphs past the range cannot change the ones before them, so the work stops here.
            if (gidx >= to) return 0;
            if (gidx < from && fi->single_byte && !fi->vertical) {
                // Before the range only the pen moves.
                const uint8_t c = bytes[k];
                // The pen must pass over the skipped glyphs with the same spacing as the placed
                // ones, or the range would start at the wrong place.
                pen += (fi->adv[c] * size + ts.char_space + (c == 32 ? ts.word_space : 0)) * ts.scale;
                if (guessed) add_slack(c);
                k++;
                gidx++;
                continue;
            }
            uint32_t code = 0;
            int nb = fi->single_byte ? 1 : font_next_code(fi->font, bytes + k, n - k, &code);
            if (fi->single_byte) code = bytes[k];
            if (nb < 1) nb = 1;
            // A code cut off by the end of the string takes only the bytes that are left.
            if (nb > n - k) nb = static_cast<int>(n - k);
            // Placed straight into the list; kept by counting it.
            if (!grow(&out->items, &out->cap, out->count + 1)) return -1;
            // Glyphs before from in vertical or multi-byte fonts come through here too. They are
            // not counted at the end, so the next glyph overwrites them.
            Glyph &g = out->items[out->count];
            g.box = Box{};
            g.reach = Box{};
            g.code = code;
            g.elem = elem;
            g.byte = k;
            g.nbytes = nb;
            g.src_start = src_of(k);
            g.src_end = src_of(k + nb < n ? k + nb : n);
            // For the last code the source runs to the string's end
            // (escapes and the closing delimiter excluded).
            const bool space = fi->single_byte && code == 32;
            const double spacing = ts.char_space + (space ? ts.word_space : 0);
            double x0, x1, y0, y1, adv;
            if (fi->vertical) {
                double w1 = 0, vx = 0, vy = 0;
                font_vertical(fi->font, code, &w1, &vx, &vy);
                w1 = finite_or(w1, 0);
                const double w0 = finite_or(font_advance(fi->font, code), 0);
                adv = w1 * size + spacing;
                x0 = -finite_or(vx, 0) * size * ts.scale;
                x1 = x0 + w0 * size * ts.scale;
                y0 = pen + (adv < 0 ? adv : 0) + ts.rise;
                y1 = pen + (adv < 0 ? 0 : adv) + ts.rise;
                // A glyph that hardly advances would have a box without height; it gets one of a
                // full font size instead.
                if (y1 - y0 < 1e-9 * std::fabs(size)) y0 = y1 - std::fabs(size);
            } else {
                const double w0 = fi->single_byte ? fi->adv[code & 0xFF]
                                                  : finite_or(font_advance(fi->font, code), 0);
                adv = (w0 * size + spacing) * ts.scale;
                // The sides stay in order when the pen runs backwards: with the pen at 20 and an
                // advance of -6 the box runs from 14 to 20.
                x0 = pen + (adv < 0 ? adv : 0);
                x1 = pen + (adv < 0 ? 0 : adv);
                y0 = ylo;
                y1 = yhi;
            }
            g.advance = adv;
            const double unit = size * hs;
            // Here the advance already holds the horizontal scale, so the divisor needs it too. An
            // advance of 3 at size 10 and scale 0.5 gives -600, and tj_shift makes 3 of it again.
            g.tj = unit != 0 ? -adv * 1000.0 / unit : 0;
            if (!std::isfinite(g.tj)) g.tj = 0;
            if (fi->vertical) {
                mat_apply(trm, 0, pen + ts.rise, &g.ox, &g.oy);
                const double cx[4] = {x0, x1, x1, x0}, cy[4] = {y0, y0, y1, y1};
                for (int c = 0; c < 4; c++) mat_apply(trm, cx[c], cy[c], &g.qx[c], &g.qy[c]);
            } else {
                // The corners share their two heights: only x moves along
                // the baseline.
                g.ox = trm.a * pen + base_rx;
                g.oy = trm.b * pen + base_ry;
                // The corners go round the glyph: start and end at the lower height, then end and
                // start at the upper one. The vertical branch uses the same order.
                g.qx[0] = trm.a * x0 + base0x;
                g.qy[0] = trm.b * x0 + base0y;
                g.qx[1] = trm.a * x1 + base0x;
                g.qy[1] = trm.b * x1 + base0y;
                g.qx[2] = trm.a * x1 + base1x;
                g.qy[2] = trm.b * x1 + base1y;
                g.qx[3] = trm.a * x0 + base1x;
                g.qy[3] = trm.b * x0 + base1y;
            }
            {
                double bx0 = g.qx[0], bx1 = g.qx[0], by0 = g.qy[0], by1 = g.qy[0];
                for (int c = 1; c < 4; c++) {
                    bx0 = std::min(bx0, g.qx[c]);
                    bx1 = std::max(bx1, g.qx[c]);
                    by0 = std::min(by0, g.qy[c]);
                    by1 = std::max(by1, g.qy[c]);
                }
                // With a corner that is not finite the box stays empty.
                if (std::isfinite(bx0) && std::isfinite(bx1) && std::isfinite(by0) && std::isfinite(by1))
                    g.box = Box{bx0, by0, bx1, by1};
            }
            if (guessed) {
                const double u = std::fabs(size * ts.scale);
                // A wider glyph also moves its own far edge, so its own doubt is added ahead,
                // while behind it only the glyphs before it count.
                const double ahead = slack_fwd + std::max(0.0, kGuessedAdvanceMax - fi->adv[code & 0xFF]) * u;
                // A negative size or scale runs the pen towards -x.
                const bool backwards = size * ts.scale < 0;
                const double rx0 = x0 - (backwards ? ahead : slack_back);
                const double rx1 = x1 + (backwards ? slack_back : ahead);
                for (double x : {rx0, rx1})
                    for (double y : {ylo, yhi}) {
                        double px, py;
                        mat_apply(trm, x, y, &px, &py);
                        if (std::isfinite(px) && std::isfinite(py)) box_add(&g.reach, px, py);
                    }
                // Added after the reach is worked out, so this glyph's doubt affects the start of
                // the next one and not its own.
                add_slack(static_cast<uint8_t>(code & 0xFF));
            }
            if (gidx >= from) {
                // Unicode text.
                char32_t u[16];
                int nu = with_text ? font_unicode(fi->font, code, u, 16) : 0;
                if (nu <= 0) {
                    nu = 0;
                    // A single-byte code without Unicode text stands for itself, as in
                    // byte_reading; a multi-byte one keeps an empty text.
                    if (fi->single_byte && with_text) {
                        u[0] = code;
                        nu = 1;
                    }
                }
                if (!grow(&out->text, &out->text_cap, out->text_count + nu)) return -1;
                // An offset, since the text buffer may move when it grows for later glyphs.
                g.text_off = static_cast<int>(out->text_count);
                g.text_len = nu;
                for (int c = 0; c < nu; c++) out->text[out->text_count++] = u[c];
                out->count++;
            }
            pen += adv;
            k += nb;
            gidx++;
        }
    }
    return 0;
}

}  // namespace inkveil

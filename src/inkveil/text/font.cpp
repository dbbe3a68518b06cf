// Fonts, first cut: every font is a simple font whose codes are their
// Latin-1 characters, measured with the standard-14 widths chosen by
// /BaseFont (half an em otherwise). The full reader (encodings, ToUnicode,
// CID fonts, /Widths, descriptors) replaces this file.
#include "text/font.h"

#include <cstring>
#include <new>
#include <unordered_map>

#include "content/font_widths.h"
#include "pdf/objquery.h"
#include "pdf/scan.h"

namespace inkveil {

struct Font {
    const int16_t *table = nullptr;
};

struct FontCacheTable {
    std::unordered_map<int64_t, std::unique_ptr<Font>> by_num;
    Font fallback;
};

FontCache::FontCache() = default;
FontCache::~FontCache() = default;

namespace {

FontCacheTable *table_of(FontCache *cache, int *oom) {
    if (!cache->table) {
        cache->table.reset(new (std::nothrow) FontCacheTable);
        if (!cache->table) *oom = 1;
    }
    return cache->table.get();
}

const int16_t *table_for(const uint8_t *buf, int64_t start, int64_t end) {
    int64_t key = after_key(buf, end, start, end, "BaseFont");
    if (key < 0) return nullptr;
    int64_t pos = skip_ws(buf, end, key);
    if (pos >= end || buf[pos] != '/') return nullptr;
    char name[64];
    int n = 0;
    pos++;
    while (pos < end && n < 63 && !is_pdf_ws(buf[pos]) && !is_delim(buf[pos])) name[n++] = static_cast<char>(buf[pos++]);
    name[n] = '\0';
    return font_select_widths(name);
}

}  // namespace

const Font *font_get(const Document *doc, FontCache *cache, int64_t num, int *oom) {
    FontCacheTable *t = table_of(cache, oom);
    if (t == nullptr) return nullptr;
    auto it = t->by_num.find(num);
    if (it != t->by_num.end()) return it->second.get();
    std::unique_ptr<Font> f(new (std::nothrow) Font);
    if (!f) {
        *oom = 1;
        return nullptr;
    }
    const ObjectEntry *e = doc_find(doc, num);
    const uint8_t *buf = nullptr;
    int64_t start = 0;
    int64_t end = 0;
    if (e != nullptr && obj_range(doc, e, &buf, &start, &end)) f->table = table_for(buf, start, end);
    const Font *r = f.get();
    try {
        t->by_num.emplace(num, std::move(f));
    } catch (...) {
        *oom = 1;
        return nullptr;
    }
    return r;
}

const Font *font_get_inline(const Document *, FontCache *cache, const uint8_t *buf,
                            int64_t dict_off, int64_t end, int *oom) {
    FontCacheTable *t = table_of(cache, oom);
    if (t == nullptr) return nullptr;
    // Keyed by a negative position so it never meets an object number.
    int64_t key = -1 - dict_off;
    auto it = t->by_num.find(key);
    if (it != t->by_num.end()) return it->second.get();
    std::unique_ptr<Font> f(new (std::nothrow) Font);
    if (!f) {
        *oom = 1;
        return nullptr;
    }
    f->table = table_for(buf, dict_off, end);
    const Font *r = f.get();
    try {
        t->by_num.emplace(key, std::move(f));
    } catch (...) {
        *oom = 1;
        return nullptr;
    }
    return r;
}

const Font *font_default(FontCache *cache, int *oom) {
    FontCacheTable *t = table_of(cache, oom);
    return t == nullptr ? nullptr : &t->fallback;
}

int font_next_code(const Font *, const uint8_t *s, int64_t, uint32_t *code) {
    *code = s[0];
    return 1;
}

int font_unicode(const Font *, uint32_t code, char32_t *out, int cap) {
    if (cap < 1) return 0;
    out[0] = static_cast<char32_t>(code);
    return 1;
}

double font_advance(const Font *f, uint32_t code) {
    return font_glyph_width(f->table, static_cast<uint8_t>(code));
}

bool font_is_vertical(const Font *) { return false; }

void font_vertical(const Font *f, uint32_t code, double *w1, double *vx, double *vy) {
    *w1 = -1.0;
    *vx = font_advance(f, code) / 2;
    *vy = 0.88;
}

double font_ascent(const Font *) { return 0.75; }
double font_descent(const Font *) { return -0.25; }
bool font_metrics_known(const Font *) { return false; }
bool font_single_byte(const Font *) { return true; }
const double *font_type3_matrix(const Font *) { return nullptr; }
int64_t font_type3_proc(const Font *, uint32_t) { return 0; }
int64_t font_type3_resources(const Font *) { return 0; }

}  // namespace inkveil

// The font reader: turns one font dictionary into the tables the text layer
// looks codes up in, once per font and operation.
//
// The dictionary is never parsed into a tree: each entry is found by
// scanning its dictionary's text (dict_lookup), references are followed a
// few hops at most, and every part is read on its own, so a part that
// cannot be read leaves the defaults in place. Simple fonts end up as flat
// 256-entry arrays (advance, text, Type3 glyph procedure); composite fonts
// as sorted, disjoint ranges searched by bisection.
#include "text/font.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/buf.h"
#include "base/error.h"
#include "decode/filter.h"
#include "pdf/objquery.h"
#include "pdf/scan.h"
#include "text/cff.h"
#include "text/cid_tables.h"
#include "text/cmap.h"
#include "text/font_tables.h"
#include "text/font_widths.h"
#include "text/glyph_names.h"
#include "text/truetype.h"

namespace inkveil {

namespace {

// Reads a PDF font dictionary into a Font once, caches it, and answers questions about single
// codes: text, advance, vertical metrics and Type3 procedure. font_get and font_get_inline look in
// the cache and otherwise call read_font, which passes the dictionary to read_type0 or read_simple
// by its subtype. A caller splits a string with font_next_code and hands each code to
// font_unicode, font_advance and the other queries. Stream reads share one scratch buffer that is
// emptied before each decode, so decoded bytes must be used up before the next one. Running out of
// memory throws inside and becomes the oom flag at the entry points.
enum class Kind : uint8_t { fallback, simple, type3, type0 };

// How a composite font's codes are Unicode themselves, for the predefined
// Unicode CMaps.
enum class UniForm : uint8_t { none, ucs2, utf16, utf32, utf8 };

constexpr int kMaxRefHops = 8;              // n 0 R pointing at n 0 R ...
constexpr int kMaxUseCMapDepth = 4;         // embedded CMaps using embedded CMaps
constexpr int64_t kMaxWidthEntries = 1 << 20;  // /W and /W2 ranges kept
constexpr int64_t kMaxType1Scan = 1 << 20;  // bytes of a font program searched for its encoding
// Widths, vertical metrics and font-descriptor values beyond this many glyph
// units (a hundred ems) are garbage and ignored.
constexpr double kMaxGlyphUnits = 100000;

}  // namespace

struct Font {
    Kind kind = Kind::fallback;
    // Simple and Type3 fonts, by code.
    double adv[256];
    uint32_t text_off[256];
    uint8_t text_len[256];
    int64_t procs[256];
    double matrix[6] = {0.001, 0, 0, 0.001, 0, 0};
    int64_t resources = 0;
    // Composite fonts.
    bool fixed2 = false;  // every code two bytes (Identity and the UCS-2 CMaps)
    CodeSpace space;
    bool single = true;
    bool cid_identity = true;  // CID = code where cids says nothing
    bool cid_known = true;     // false for predefined CMaps whose CIDs are unknown
    std::vector<CodeRange> cids;
    std::vector<CodeRange> uni;  // ToUnicode
    // Without ToUnicode: the text of each CID by the embedded program's own
    // tables, ranges as in uni (keyed by CID, destinations in pool).
    std::vector<CodeRange> cid_uni;
    // Without ToUnicode: the predefined collection the CIDs belong to and
    // the byte-encoded predefined CMap the codes follow (-1 for none).
    bool no_tounicode = false;
    int collection = -1;
    int pred_cmap = -1;
    UniForm form = UniForm::none;
    std::vector<CodeRange> w;    // value: float bits, 1/1000 em
    double dw = 1.0;
    bool vertical = false;
    std::vector<CodeRange> w2;   // value: index into w2_values
    std::vector<float> w2_values;  // w1y, vx, vy per /W2 entry
    double dw2_vy = 0.88;
    double dw2_w1 = -1.0;
    // Text of every kind, and extents.
    std::vector<char32_t> pool;
    double ascent = 0.75;
    double descent = -0.25;
    bool metrics_known = false;
    bool widths_guessed = false;

    // Half an em per code is what the shared fallback font keeps, since no reader runs on it.
    Font() {
        for (int i = 0; i < 256; i++) {
            adv[i] = 0.5;
            text_off[i] = 0;
            text_len[i] = 0;
            procs[i] = 0;
        }
    }
};

// A null entry in either map records a dictionary that was read and turned out unusable, so it is
// not read again and fallback is returned. by_addr is keyed by the dictionary's address, so the
// buffer must stay in place for as long as the cache is used.
struct FontCacheTable {
    std::unordered_map<int64_t, std::unique_ptr<Font>> by_num;
    std::unordered_map<const uint8_t *, std::unique_ptr<Font>> by_addr;
    Font fallback;
    GrowBuf scratch;
};

FontCache::FontCache() = default;
FontCache::~FontCache() = default;

namespace {

// ---------------------------------------------------------------------------
// Values in dictionary text.

struct Val {
    // A view of buf[s, e) that owns nothing. A default Val means nothing was found, and its tests
    // all answer false, so lookups can be chained without checks in between.
    const uint8_t *buf = nullptr;
    int64_t s = 0;
    int64_t e = 0;
    int64_t num = 0;  // the object it was reached through, 0 when direct
    bool ok() const { return buf != nullptr && s < e; }
    bool is_dict() const { return ok() && e - s >= 2 && buf[s] == '<' && buf[s + 1] == '<'; }
    bool is_array() const { return ok() && buf[s] == '['; }
    bool is_name() const { return ok() && buf[s] == '/'; }
};

int64_t skip_space(const uint8_t *buf, int64_t end, int64_t p) {
    for (;;) {
        p = skip_ws(buf, end, p);
        if (p >= end || buf[p] != '%') return p;
        while (p < end && buf[p] != '\n' && buf[p] != '\r') p++;
    }
}

bool name_end(uint8_t c) { return is_pdf_ws(c) || is_delim(c) || c == '%'; }

// Returns a direct value unchanged and follows a reference to the value at its end, with num set
// to the last object passed through. A missing object, or a chain longer than the limit such as a
// reference cycle, gives an empty Val.
Val resolve(const Document *doc, Val v) {
    for (int hop = 0; hop <= kMaxRefHops && v.ok(); hop++) {
        int64_t n = ref_at(v.buf, v.e, v.s);
        if (n <= 0) return v;
        // The extra turn lets a value reached by exactly kMaxRefHops hops be returned above; a
        // further reference at that point gives up.
        if (hop == kMaxRefHops) break;
        const ObjectEntry *e = doc_find(doc, n);
        const uint8_t *b = nullptr;
        int64_t s = 0;
        int64_t end = 0;
        if (e == nullptr || !obj_value_range(doc, e, &b, &s, &end)) return Val{};
        s = skip_space(b, end, s);
        int64_t ve = pdf_value_end(b, end, s);
        if (ve < 0) ve = end;  // an unclosed dictionary reaches to the object's end
        v = Val{b, s, ve, n};
    }
    return Val{};
}

// A missing key and a broken reference both come back empty. A value written directly in the
// dictionary has num 0, which is how callers tell it from an object of its own.
Val get(const Document *doc, const Val &dict, const char *key) {
    if (!dict.is_dict()) return Val{};
    int64_t vs = 0;
    int64_t ve = 0;
    if (!dict_lookup(dict.buf, dict.e, dict.s, key, &vs, &ve)) return Val{};
    return resolve(doc, Val{dict.buf, vs, ve, 0});
}

// The name's bytes without the slash, #xx escapes decoded, at most cap
// bytes; false for no name or a longer one.
bool name_of(const Val &v, std::string *out, size_t cap = kMaxGlyphName) {
    out->clear();
    if (!v.is_name()) return false;
    // /A#20B becomes the three bytes "A B". If the name is longer than cap, out still holds its
    // first cap bytes when false is returned, so a caller that ignores the result works with a
    // shortened name.
    for (int64_t p = v.s + 1; p < v.e && !name_end(v.buf[p]); p++) {
        uint8_t c = v.buf[p];
        if (c == '#' && p + 2 < v.e && std::isxdigit(v.buf[p + 1]) && std::isxdigit(v.buf[p + 2])) {
            // The 0x20 bit folds capitals to small letters: 'F' becomes 'f' and gives 15.
            auto hx = [](uint8_t h) { return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10; };
            c = static_cast<uint8_t>(hx(v.buf[p + 1]) << 4 | hx(v.buf[p + 2]));
            p += 2;
        }
        if (out->size() >= cap) return false;
        out->push_back(static_cast<char>(c));
    }
    return true;
}

// Reads a sign, digits and a fraction, and ignores what follows, so "1e5" reads as 1. On failure
// *out is untouched, which lets callers preset a default.
bool num_at(const uint8_t *buf, int64_t end, int64_t p, double *out) {
    p = skip_space(buf, end, p);
    bool neg = false;
    if (p < end && (buf[p] == '+' || buf[p] == '-')) neg = buf[p++] == '-';
    double v = 0;
    int digits = 0;
    while (p < end && is_digit(buf[p])) {
        // After 15 digits, which a double holds exactly, further ones just scale the value.
        if (digits < 15) v = v * 10 + (buf[p] - '0');
        else v *= 10;
        digits++;
        p++;
    }
    if (p < end && buf[p] == '.') {
        p++;
        double scale = 0.1;
        while (p < end && is_digit(buf[p])) {
            v += (buf[p] - '0') * scale;
            scale *= 0.1;
            digits++;
            p++;
        }
    }
    // Digits count on both sides of the point, so ".5" and "5." are numbers and "." is not. A very
    // long run of digits can reach infinity, hence the finite check.
    if (digits == 0 || !std::isfinite(v) || v > 1e15) return false;
    *out = neg ? -v : v;
    return true;
}

bool number(const Document *doc, Val v, double *out) {
    v = resolve(doc, v);
    return v.ok() && num_at(v.buf, v.e, v.s, out);
}

// Elements of an array value, one at a time.
struct ArrayIter {
    const uint8_t *buf;
    int64_t p;
    int64_t e;
    // The closing bracket is cut off so that it is not taken for an element; an unclosed array
    // runs to the end of its value. The constructor skips one byte unchecked, so v must be known
    // to be an array.
    explicit ArrayIter(const Val &v) : buf(v.buf), p(v.s + 1), e(v.e) {
        if (v.e > v.s && v.buf[v.e - 1] == ']') e = v.e - 1;
    }
    bool next(Val *out) {
        for (;;) {
            p = skip_space(buf, e, p);
            if (p >= e) return false;
            int64_t q = pdf_value_end(buf, e, p);
            if (q <= p) {
                p++;  // a stray byte
                continue;
            }
            *out = Val{buf, p, q, 0};
            // Elements come out unresolved with num 0. A reader that allows references passes them
            // through number or resolve.
            p = q;
            return true;
        }
    }
};

// Reads up to n numbers of an array into out; returns how many.
int numbers_of(const Document *doc, const Val &arr, double *out, int n) {
    if (!arr.is_array()) return 0;
    ArrayIter it(arr);
    Val el;
    int k = 0;
    while (k < n && it.next(&el)) {
        // Stops at the first element that is not a number, so a caller that needs all n compares
        // the count with n.
        if (!number(doc, el, &out[k])) return k;
        k++;
    }
    return k;
}

// The decoded data of the stream object num, appended to scratch; null
// (with *len 0) when it has none or cannot be decoded. Out of memory throws.
const uint8_t *stream_data(const Document *doc, GrowBuf *scratch, int64_t num, int64_t *len) {
    *len = 0;
    const ObjectEntry *e = doc_find(doc, num);
    if (e == nullptr || !e->has_stream) return nullptr;
    // The decoder writes its message for the content streams it serves; a
    // font's streams are optional, so the message before is kept.
    char saved[kErrSize];
    std::memcpy(saved, g_err, kErrSize);
    int failed = 0;
    const uint8_t *d = decode_stream_obj(doc, e, scratch, len, "a font stream", kRefusalText, &failed);
    // The decoder reports failure by message, so the message has to be examined before the saved
    // one is copied back. Lack of memory must not pass for an unreadable stream, or a font with
    // parts missing would be cached.
    bool oom = failed && std::strncmp(g_err, "out of memory", 13) == 0;
    std::memcpy(g_err, saved, kErrSize);
    if (oom) throw std::bad_alloc();
    if (failed || d == nullptr) {
        *len = 0;
        return nullptr;
    }
    return d;
}

// ---------------------------------------------------------------------------
// Font names.

std::string_view strip_subset(std::string_view n) {
    // "ABCDEF+Arial" becomes "Arial". Six capitals and a plus are required, and more than seven
    // characters, so the result is not empty.
    if (n.size() > 7 && n[6] == '+') {
        bool tag = true;
        for (int i = 0; i < 6; i++) tag = tag && n[i] >= 'A' && n[i] <= 'Z';
        if (tag) return n.substr(7);
    }
    return n;
}

// The standard font a /BaseFont names exactly, or by one of the names
// producers write for the same metrics; -1 for others.
int std_font_exact(std::string_view n) {
    for (int i = 0; i < kStdFontCount; i++)
        if (n == kStdFontNames[i]) return i;
    struct Alias {
        const char *name;
        int font;
    };
    static const Alias kAliases[] = {
        {"Arial", kStdHelvetica},
        {"ArialMT", kStdHelvetica},
        {"Arial,Bold", kStdHelveticaBold},
        {"Arial-BoldMT", kStdHelveticaBold},
        {"Arial,Italic", kStdHelveticaOblique},
        {"Arial-ItalicMT", kStdHelveticaOblique},
        {"Arial,BoldItalic", kStdHelveticaBoldOblique},
        {"Arial-BoldItalicMT", kStdHelveticaBoldOblique},
        {"Helvetica,Bold", kStdHelveticaBold},
        {"Helvetica,Italic", kStdHelveticaOblique},
        {"Helvetica,BoldItalic", kStdHelveticaBoldOblique},
        {"TimesNewRoman", kStdTimesRoman},
        {"TimesNewRomanPSMT", kStdTimesRoman},
        {"TimesNewRoman,Bold", kStdTimesBold},
        {"TimesNewRomanPS-BoldMT", kStdTimesBold},
        {"TimesNewRoman,Italic", kStdTimesItalic},
        {"TimesNewRomanPS-ItalicMT", kStdTimesItalic},
        {"TimesNewRoman,BoldItalic", kStdTimesBoldItalic},
        {"TimesNewRomanPS-BoldItalicMT", kStdTimesBoldItalic},
        {"Times", kStdTimesRoman},
        {"Times,Bold", kStdTimesBold},
        {"Times,Italic", kStdTimesItalic},
        {"Times,BoldItalic", kStdTimesBoldItalic},
        {"CourierNew", kStdCourier},
        {"CourierNewPSMT", kStdCourier},
        {"CourierNew,Bold", kStdCourierBold},
        {"CourierNewPS-BoldMT", kStdCourierBold},
        {"CourierNew,Italic", kStdCourierOblique},
        {"CourierNewPS-ItalicMT", kStdCourierOblique},
        {"CourierNew,BoldItalic", kStdCourierBoldOblique},
        {"CourierNewPS-BoldItalicMT", kStdCourierBoldOblique},
        {"Courier,Bold", kStdCourierBold},
        {"Courier,Italic", kStdCourierOblique},
        {"Courier,BoldItalic", kStdCourierBoldOblique},
        {"Dingbats", kStdZapfDingbats},
    };
    for (const Alias &a : kAliases)
        if (n == a.name) return a.font;
    return -1;
}

// For a font without /Widths: the standard font whose metrics its name
// points to, however loosely (a family name anywhere inside it), or -1.
int std_font_loose(std::string_view n) {
    int exact = std_font_exact(n);
    if (exact >= 0) return exact;
    // The name is copied because a string_view has no terminating zero; longer names are cut to 63
    // bytes.
    char name[64];
    size_t len = std::min<size_t>(n.size(), 63);
    std::memcpy(name, n.data(), len);
    name[len] = '\0';
    const int16_t *table = font_select_widths(name);
    static const int16_t *const kTables[kStdFontCount] = {
        courier_widths, courier_bold_widths, courier_oblique_widths, courier_boldoblique_widths,
        helvetica_widths, helvetica_bold_widths, helvetica_oblique_widths,
        helvetica_boldoblique_widths, times_roman_widths, times_bold_widths, times_italic_widths,
        times_bolditalic_widths, symbol_widths, zapfdingbats_widths};
    // The selected table is identified by its address, and its place in kTables is returned as the
    // font's index. The order of kTables must therefore match the kStd font constants.
    for (int i = 0; i < kStdFontCount; i++)
        if (table == kTables[i]) return i;
    if (n.find("Arial") != std::string_view::npos) {
        bool bold = n.find("Bold") != std::string_view::npos;
        bool italic = n.find("Italic") != std::string_view::npos || n.find("Oblique") != std::string_view::npos;
        return bold ? (italic ? kStdHelveticaBoldOblique : kStdHelveticaBold)
                    : (italic ? kStdHelveticaOblique : kStdHelvetica);
    }
    return -1;
}

int encoding_by_name(std::string_view n) {
    if (n == "StandardEncoding") return kEncStandard;
    if (n == "WinAnsiEncoding") return kEncWinAnsi;
    if (n == "MacRomanEncoding") return kEncMacRoman;
    // MacExpertEncoding is known by name but not tabulated (no packaged
    // source); its codes get no text from the encoding.
    return -1;
}

// ---------------------------------------------------------------------------
// Extents.

void clamp_metrics(Font *f, double asc, double desc, bool asc_ok, bool desc_ok) {
    // Written as !(asc > 0) so that a NaN is refused too. Returning here leaves the default
    // extents and metrics_known false, which tells read_simple to try the standard font's figures.
    if (!asc_ok || !(asc > 0)) return;
    if (asc > 1.5) asc = 1.5;
    // A missing descent is taken in the proportion of the defaults: an ascent of 0.9 gives -0.3.
    if (!desc_ok) desc = -0.25 * asc / 0.75;
    if (desc > 0) desc = -desc;  // a descent written with the wrong sign
    if (desc < -1) desc = -1;
    f->ascent = asc;
    f->descent = desc;
    f->metrics_known = true;
}

void read_descriptor_metrics(const Document *doc, const Val &desc, Font *f) {
    if (!desc.is_dict()) return;
    double asc = 0, dsc = 0, bbox[4] = {0, 0, 0, 0};
    bool has_asc = number(doc, get(doc, desc, "Ascent"), &asc) && asc > 0;
    bool has_dsc = number(doc, get(doc, desc, "Descent"), &dsc) && dsc != 0;
    bool has_box = numbers_of(doc, get(doc, desc, "FontBBox"), bbox, 4) == 4 && bbox[3] > bbox[1];
    // The font box stands in separately for whichever of the two values is missing. Its top serves
    // as ascent when positive, its bottom as descent when not above the baseline.
    if (!has_asc && has_box && bbox[3] > 0) {
        asc = bbox[3];
        has_asc = true;
    }
    if (!has_dsc && has_box && bbox[1] <= 0) {
        dsc = bbox[1];
        has_dsc = true;
    }
    clamp_metrics(f, asc / 1000, dsc / 1000, has_asc, has_dsc);
}

// ---------------------------------------------------------------------------
// Embedded Type1 programs: the built-in encoding of the clear-text part.

bool builtin_type1_encoding(const Document *doc, GrowBuf *scratch, const Val &desc,
                            std::string names[256]) {
    Val ff = get(doc, desc, "FontFile");
    // A stream is an object of its own, so a font file without an object number cannot be one.
    if (ff.num <= 0) return false;
    scratch->length = 0;
    int64_t n = 0;
    const uint8_t *d = stream_data(doc, scratch, ff.num, &n);
    if (d == nullptr) return false;
    // The clear-text part is /Length1 bytes long; the encoding is near its
    // start.
    double len1 = 0;
    const ObjectEntry *e = doc_find(doc, ff.num);
    const uint8_t *db = nullptr;
    int64_t ds = 0, de = 0;
    if (e != nullptr && obj_range(doc, e, &db, &ds, &de) &&
        number(doc, get(doc, Val{db, ds, de, 0}, "Length1"), &len1) && len1 > 0 && len1 < n)
        n = static_cast<int64_t>(len1);
    if (n > kMaxType1Scan) n = kMaxType1Scan;
    int64_t k = find_name(d, n, 0, n, "Encoding");
    if (k < 0) return false;
    int64_t p = skip_ws(d, n, k + 9);
    // False makes read_simple choose the standard encoding, which is the right result here as well
    // as when the program cannot be read.
    if (n - p >= 16 && std::memcmp(d + p, "StandardEncoding", 16) == 0) return false;
    // "dup <code> /<name> put" until the "def" that closes the array.
    bool any = false;
    while (p < n) {
        p = skip_ws(d, n, p);
        if (p >= n) break;
        // Either word at this level ends the array. Without the stop, later dup entries in the
        // program would be taken for encoding entries.
        if (kw_at(d, p, n, "def") || kw_at(d, p, n, "readonly")) break;
        if (kw_at(d, p, n, "dup")) {
            int64_t q = p + 3;
            int64_t code = parse_int_at(d, n, &q);
            q = skip_ws(d, n, q);
            if (code >= 0 && code < 256 && q < n && d[q] == '/') {
                int64_t s = q + 1;
                int64_t t = s;
                while (t < n && !name_end(d[t])) t++;
                // An over-long name is not stored, yet the entry counts as found, so the built-in
                // encoding still stands.
                if (t - s <= kMaxGlyphName) names[code].assign(reinterpret_cast<const char *>(d + s), static_cast<size_t>(t - s));
                any = true;
                p = t;
                continue;
            }
        }
        while (p < n && !is_pdf_ws(d[p])) p++;
    }
    return any;
}

// ---------------------------------------------------------------------------
// Embedded programs read for text, when the dictionary gives no ToUnicode.

// The decoded program of the descriptor's key ("FontFile2", "FontFile3"),
// in scratch; null when there is none.
const uint8_t *font_program(const Document *doc, GrowBuf *scratch, const Val &desc, const char *key,
                            int64_t *n) {
    *n = 0;
    Val ff = get(doc, desc, key);
    if (ff.num <= 0) return nullptr;
    scratch->length = 0;
    return stream_data(doc, scratch, ff.num, n);
}

// A symbolic TrueType font: each code's glyph by the program's symbol
// subtable (or its Mac Roman one), and that glyph's text. Codes that
// already have text keep it.
void truetype_simple_text(const Document *doc, GrowBuf *scratch, const Val &desc, char32_t text[256][4],
                          int text_len[256]) {
    int64_t n = 0;
    const uint8_t *d = font_program(doc, scratch, desc, "FontFile2", &n);
    TrueTypeInfo tt;
    if (d == nullptr || !truetype_read(d, n, &tt)) return;
    for (int c = 0; c < 256; c++) {
        uint32_t gid = tt.has_symbol ? tt.symbol_gid[c] : tt.has_mac ? tt.mac_gid[c] : 0;
        if (gid != 0) text_len[c] = truetype_glyph_text(tt, gid, text[c], 4);
    }
}

// A CFF program's built-in encoding as glyph names by code; false when it
// has none of its own (the standard encoding, or no program).
bool builtin_cff_encoding(const Document *doc, GrowBuf *scratch, const Val &desc, std::string names[256]) {
    int64_t n = 0;
    const uint8_t *d = font_program(doc, scratch, desc, "FontFile3", &n);
    CffInfo cff;
    if (d == nullptr || !cff_read(d, n, &cff) || cff.cid_keyed || cff.encoding != CffEncoding::custom)
        return false;
    bool any = false;
    for (int c = 0; c < 256; c++) {
        if (cff.code_gid[c] == 0) continue;
        names[c] = cff_glyph_name(cff, cff.code_gid[c]);
        any = any || !names[c].empty();
    }
    return any;
}

// A CID font with a TrueType or OpenType program: the text of each CID
// through its glyph (for CIDFontType2 by /CIDToGIDMap, /Identity or a
// stream of two-byte glyph numbers; for an OpenType CFF program by its
// charset) and the program's 'cmap' and 'post' tables.
void truetype_cid_text(const Document *doc, GrowBuf *scratch, const Val &desc_font, Font *f) {
    std::string sub;
    if (!name_of(get(doc, desc_font, "Subtype"), &sub, 32) || (sub != "CIDFontType2" && sub != "CIDFontType0"))
        return;
    const bool cff_outlines = sub == "CIDFontType0";
    std::vector<uint16_t> map;
    bool identity = true;
    Val m = get(doc, desc_font, "CIDToGIDMap");
    if (!cff_outlines && m.num > 0 && !m.is_name()) {
        scratch->length = 0;
        int64_t n = 0;
        const uint8_t *d = stream_data(doc, scratch, m.num, &n);
        if (d == nullptr) return;
        identity = false;
        n = std::min<int64_t>(n / 2, 65536);
        map.resize(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; i++) map[i] = static_cast<uint16_t>(d[2 * i] << 8 | d[2 * i + 1]);
    }
    const Val desc = get(doc, desc_font, "FontDescriptor");
    int64_t n = 0;
    const uint8_t *d = cff_outlines ? nullptr : font_program(doc, scratch, desc, "FontFile2", &n);
    if (d == nullptr) d = font_program(doc, scratch, desc, "FontFile3", &n);
    TrueTypeInfo tt;
    if (d == nullptr || !truetype_read(d, n, &tt)) return;
    if (cff_outlines) {
        // A CID-keyed CFF program numbers its glyphs by its charset.
        CffInfo cff;
        if (cff_read(d, n, &cff) && cff.cid_keyed) {
            identity = false;
            for (int g = 1; g < cff.num_glyphs; g++) {
                uint16_t cid = cff.charset[g];
                if (cid >= map.size()) map.resize(static_cast<size_t>(cid) + 1, 0);
                if (map[cid] == 0) map[cid] = static_cast<uint16_t>(g);
            }
        }
    }
    const int64_t cids = identity ? tt.num_glyphs : static_cast<int64_t>(map.size());
    for (int64_t cid = 1; cid < cids; cid++) {
        uint32_t gid = identity ? static_cast<uint32_t>(cid) : map[cid];
        char32_t t[kMaxUnicodePerCode];
        int k = truetype_glyph_text(tt, gid, t, kMaxUnicodePerCode);
        if (k <= 0) continue;
        uint32_t c = static_cast<uint32_t>(cid);
        if (k == 1 && !f->cid_uni.empty()) {
            // Runs of consecutive CIDs and characters stay one range.
            CodeRange &prev = f->cid_uni.back();
            if (prev.len == 1 && prev.hi + 1 == c && f->pool[prev.value] + (c - prev.base) == t[0]) {
                prev.hi = c;
                continue;
            }
        }
        f->cid_uni.push_back({c, c, c, static_cast<uint32_t>(f->pool.size()), static_cast<uint32_t>(k)});
        f->pool.insert(f->pool.end(), t, t + k);
    }
}

// ---------------------------------------------------------------------------
// ToUnicode.

void read_tounicode(const Document *doc, GrowBuf *scratch, const Val &dict, CMapData *cm) {
    Val tu = get(doc, dict, "ToUnicode");
    // A /ToUnicode given as a name has no stream to parse and leaves cm empty; the text then comes
    // from the encoding.
    if (tu.num <= 0) return;
    scratch->length = 0;
    int64_t n = 0;
    const uint8_t *d = stream_data(doc, scratch, tu.num, &n);
    if (d != nullptr) cmap_parse(d, n, cm);
}

void store_text(Font *f, int code, const char32_t *s, int n) {
    if (n <= 0) return;
    if (n > kMaxUnicodePerCode) n = kMaxUnicodePerCode;
    // The offset is the pool's size before the insertion; taken afterwards it would point past the
    // text.
    f->text_off[code] = static_cast<uint32_t>(f->pool.size());
    f->text_len[code] = static_cast<uint8_t>(n);
    f->pool.insert(f->pool.end(), s, s + n);
}

// The text of a ToUnicode range for one code.
int range_text(const CodeRange &r, const std::vector<char32_t> &pool, uint32_t code, char32_t *out,
               int cap) {
    int n = static_cast<int>(std::min<uint32_t>(r.len, static_cast<uint32_t>(cap)));
    if (n <= 0) return 0;
    for (int i = 0; i < n; i++) out[i] = pool[r.value + i];
    // The last character grows just when the destination was copied whole, because in a shortened
    // copy out[n - 1] is a different character. With base 0x41 and destination 0x61, code 0x43
    // gives 0x63. The distance counts from base, not lo, since the range may have been cut.
    if (static_cast<uint32_t>(n) == r.len) {
        uint64_t last = static_cast<uint64_t>(out[n - 1]) + (code - r.base);
        // A result that is no Unicode character is dropped. That can leave 0 characters, and
        // callers then turn to their next source of text.
        if (last > 0x10FFFF || (last >= 0xD800 && last <= 0xDFFF)) return n - 1;
        out[n - 1] = static_cast<char32_t>(last);
    }
    return n;
}

// ---------------------------------------------------------------------------
// Simple and Type3 fonts.

// What the steps of reading a simple or Type3 font share: the dictionary,
// its descriptor and what its name and flags say.
struct SimpleFont {
    const Document *doc;
    FontCacheTable *tab;
    const Val &dict;
    Val desc;
    std::string_view bare;  // the base font's name without a subset tag
    int std_exact;          // the standard font the name is exactly, or -1
    bool symbolic;
    bool type3;
    bool truetype;
};

// Glyph names by code, and the standard glyph of each code while the base
// encoding stands (-1 where none does): its text comes from the tables,
// which know the symbol fonts' characters.
struct SimpleCodes {
    std::string names[256];
    int std_glyph[256];
    bool self_coded = false;  // a symbolic TrueType font's codes are their text
};

// The base encoding's number, or -1 for none (the names then come from the
// font program, or the codes are their own text); *diffs gets the
// /Differences array when the encoding is a dictionary.
int simple_base_encoding(const SimpleFont &sf, bool no_tounicode, Val *diffs, SimpleCodes *codes) {
    const Document *doc = sf.doc;
    Val enc = get(doc, sf.dict, "Encoding");
    int base = -1;
    bool have_base = false;
    std::string s;
    if (enc.is_name() && name_of(enc, &s)) {
        base = encoding_by_name(s);
        have_base = base >= 0;
    } else if (enc.is_dict()) {
        if (name_of(get(doc, enc, "BaseEncoding"), &s)) {
            base = encoding_by_name(s);
            have_base = base >= 0;
        }
        *diffs = get(doc, enc, "Differences");
    }
    if (have_base || sf.type3) return base;
    if (sf.std_exact == kStdSymbol) return kEncSymbol;
    if (sf.std_exact == kStdZapfDingbats) return kEncZapfDingbats;
    if (sf.truetype) {
        // A symbolic TrueType font's own codes are its text (its glyphs are
        // looked up by code, the 0xF000 page folded onto the byte);
        // /Differences still name the glyphs they list.
        if (!sf.symbolic) return kEncWinAnsi;
        codes->self_coded = true;
        return -1;
    }
    if (!builtin_type1_encoding(doc, &sf.tab->scratch, sf.desc, codes->names) &&
        (!no_tounicode || !builtin_cff_encoding(doc, &sf.tab->scratch, sf.desc, codes->names)))
        return kEncStandard;
    return -1;
}

// Glyph names by code: the base encoding, then /Differences.
void simple_codes(const SimpleFont &sf, bool no_tounicode, SimpleCodes *codes) {
    Val diffs;
    const int base = simple_base_encoding(sf, no_tounicode, &diffs, codes);
    for (int c = 0; c < 256; c++) codes->std_glyph[c] = -1;
    if (base >= 0)
        for (int c = 0; c < 256; c++)
            if (kStdEncodings[base][c] != kNoGlyph) {
                codes->std_glyph[c] = kStdEncodings[base][c];
                codes->names[c] = kStdGlyphNames[codes->std_glyph[c]];
            }
    if (!diffs.is_array()) return;
    ArrayIter it(diffs);
    Val el;
    int64_t code = -1;
    while (it.next(&el)) {
        double v;
        if (el.is_name()) {
            if (code >= 0 && code < 256) {
                codes->std_glyph[code] = -1;
                if (!name_of(el, &codes->names[code])) codes->names[code].clear();
                // An empty or over-long name still replaces the base glyph.
                if (codes->names[code].empty()) codes->names[code] = ".notdef";
            }
            if (code >= 0) code++;
        } else if (num_at(el.buf, el.e, el.s, &v) && v >= 0 && v < 65536) {
            code = static_cast<int64_t>(v);
        }
    }
}

// The text of code c from its glyph: the standard glyph's, else its name's
// (for the symbol fonts, the name looked up among the standard glyphs).
int glyph_text(const SimpleCodes &codes, int c, bool dingbats, char32_t *t) {
    if (codes.std_glyph[c] >= 0 && kStdGlyphUnicode[codes.std_glyph[c]] != 0) {
        t[0] = static_cast<char32_t>(kStdGlyphUnicode[codes.std_glyph[c]]);
        return 1;
    }
    const std::string &name = codes.names[c];
    if (name.empty()) return 0;
    int n = glyph_name_unicode(name.data(), static_cast<int64_t>(name.size()), t, kMaxUnicodePerCode);
    if (n == 0 && dingbats) {
        int g = std_glyph_index(name.data(), static_cast<int64_t>(name.size()));
        if (g >= 0 && kStdGlyphUnicode[g] != 0) {
            t[0] = static_cast<char32_t>(kStdGlyphUnicode[g]);
            n = 1;
        }
    }
    return n;
}

// Text by code: ToUnicode first, then the glyph, then a symbolic TrueType
// program's own tables, then the code itself where the codes are the text.
void simple_text(const SimpleFont &sf, const CMapData &cm, bool no_tounicode, const SimpleCodes &codes,
                 Font *f) {
    // A symbolic TrueType program's glyphs by code, for codes nothing else
    // gives text.
    char32_t prog_text[256][4];
    int prog_len[256] = {};
    if (codes.self_coded && no_tounicode) truetype_simple_text(sf.doc, &sf.tab->scratch, sf.desc, prog_text, prog_len);
    f->pool.reserve(256);
    const bool dingbats = sf.std_exact == kStdZapfDingbats || sf.std_exact == kStdSymbol;
    for (int c = 0; c < 256; c++) {
        char32_t t[kMaxUnicodePerCode];
        int n = 0;
        const CodeRange *r = code_ranges_find(cm.unicode, static_cast<uint32_t>(c));
        if (r != nullptr) n = range_text(*r, cm.pool, static_cast<uint32_t>(c), t, kMaxUnicodePerCode);
        if (n == 0) n = glyph_text(codes, c, dingbats, t);
        if (n == 0 && prog_len[c] > 0) {
            n = prog_len[c];
            std::copy(prog_text[c], prog_text[c] + n, t);
        }
        if (n == 0 && codes.self_coded) {
            t[0] = static_cast<char32_t>(c);
            n = 1;
        }
        store_text(f, c, t, n);
    }
}

// Advances: /Widths from /FirstChar, else the standard font's widths by
// glyph name, else /MissingWidth or half an em (then marked as guessed when
// nothing at all says them).
void simple_advances(const SimpleFont &sf, const SimpleCodes &codes, Font *f) {
    const Document *doc = sf.doc;
    double missing = 0;
    if (!number(doc, get(doc, sf.desc, "MissingWidth"), &missing) || std::fabs(missing) > kMaxGlyphUnits) missing = 0;
    const double unit = sf.type3 ? f->matrix[0] : 0.001;
    Val widths = get(doc, sf.dict, "Widths");
    if (widths.is_array()) {
        double first = 0;
        number(doc, get(doc, sf.dict, "FirstChar"), &first);
        for (int c = 0; c < 256; c++) f->adv[c] = missing * unit;
        ArrayIter it(widths);
        Val el;
        int64_t code = first >= 0 && first < 256 ? static_cast<int64_t>(first) : 256;
        while (code < 256 && it.next(&el)) {
            double w;
            if (number(doc, el, &w) && std::fabs(w) <= kMaxGlyphUnits) f->adv[code] = w * unit;
            code++;
        }
        return;
    }
    const int std_font = sf.type3 ? -1 : std_font_loose(sf.bare);
    f->widths_guessed = !sf.type3 && std_font < 0 && missing <= 0 && get(doc, sf.desc, "FontFile").num <= 0 &&
                        get(doc, sf.desc, "FontFile2").num <= 0 && get(doc, sf.desc, "FontFile3").num <= 0;
    for (int c = 0; c < 256; c++) {
        double w = 0;
        const std::string &name = codes.names[c];
        if (std_font >= 0 && !name.empty()) {
            int g = std_glyph_index(name.data(), static_cast<int64_t>(name.size()));
            if (g >= 0) w = kStdFontWidths[std_font][g];
        }
        f->adv[c] = w > 0 ? w / 1000 : missing > 0 ? missing * unit : 0.5;
    }
}

// Extents: a Type3 font's /FontBBox through its matrix; otherwise the
// descriptor's, else the standard font's.
void simple_extents(const SimpleFont &sf, Font *f) {
    if (!sf.type3) {
        read_descriptor_metrics(sf.doc, sf.desc, f);
        if (!f->metrics_known) {
            int std_font = std_font_loose(sf.bare);
            if (std_font >= 0)
                clamp_metrics(f, kStdFontAscent[std_font] / 1000.0, kStdFontDescent[std_font] / 1000.0, true, true);
        }
        return;
    }
    double b[4];
    if (numbers_of(sf.doc, get(sf.doc, sf.dict, "FontBBox"), b, 4) == 4 && (b[0] != b[2] || b[1] != b[3])) {
        const double *m = f->matrix;
        double ys[4] = {m[1] * b[0] + m[3] * b[1], m[1] * b[2] + m[3] * b[1], m[1] * b[0] + m[3] * b[3],
                        m[1] * b[2] + m[3] * b[3]};
        double hi = *std::max_element(ys, ys + 4) + m[5];
        double lo = *std::min_element(ys, ys + 4) + m[5];
        clamp_metrics(f, hi, std::min(lo, 0.0), std::isfinite(hi), std::isfinite(lo));
    }
}

// Type3 glyph procedures: one walk over /CharProcs, each key matched
// against the names the codes use.
void type3_procs(const SimpleFont &sf, const SimpleCodes &codes, Font *f) {
    Val procs = get(sf.doc, sf.dict, "CharProcs");
    if (!procs.is_dict()) return;
    std::vector<std::pair<std::string_view, int>> wanted;
    for (int c = 0; c < 256; c++)
        if (!codes.names[c].empty()) wanted.emplace_back(codes.names[c], c);
    std::sort(wanted.begin(), wanted.end());
    int64_t p = procs.s + 2;
    std::string key;
    while (!wanted.empty()) {
        p = skip_space(procs.buf, procs.e, p);
        if (p >= procs.e || procs.buf[p] == '>') break;
        int64_t q = pdf_value_end(procs.buf, procs.e, p);
        if (q <= p) break;
        if (procs.buf[p] != '/') {
            p = q;
            continue;
        }
        bool named = name_of(Val{procs.buf, p, q, 0}, &key);
        int64_t vs = skip_space(procs.buf, procs.e, q);
        int64_t ve = pdf_value_end(procs.buf, procs.e, vs);
        if (ve <= vs) break;
        int64_t ref = ref_at(procs.buf, ve, vs);
        if (named && ref > 0) {
            auto lo = std::lower_bound(wanted.begin(), wanted.end(), std::pair<std::string_view, int>(key, -1));
            for (auto it = lo; it != wanted.end() && it->first == key; ++it)
                if (f->procs[it->second] == 0) f->procs[it->second] = ref;
        }
        p = ve;
    }
}

// A simple or Type3 font, step by step. Out of memory throws; font_get
// catches it for the whole read.
void read_simple(const Document *doc, FontCacheTable *tab, const Val &dict, Font *f, bool type3,
                 bool truetype) {
    f->kind = type3 ? Kind::type3 : Kind::simple;
    std::string base_name;
    name_of(get(doc, dict, "BaseFont"), &base_name, 127);
    SimpleFont sf{doc, tab, dict, get(doc, dict, "FontDescriptor"), strip_subset(base_name), -1, false, type3,
                  truetype};
    sf.std_exact = type3 ? -1 : std_font_exact(sf.bare);
    double flags_d = 0;
    number(doc, get(doc, sf.desc, "Flags"), &flags_d);
    const int64_t flags = flags_d >= 0 && flags_d < 4294967296.0 ? static_cast<int64_t>(flags_d) : 0;
    sf.symbolic = (flags & 4) != 0 && (flags & 32) == 0;

    if (type3) {
        double m[6];
        if (numbers_of(doc, get(doc, dict, "FontMatrix"), m, 6) == 6) std::copy(m, m + 6, f->matrix);
        Val res = get(doc, dict, "Resources");
        f->resources = res.is_dict() ? res.num : 0;
    }
    // ToUnicode first: the font program is read for text only when the
    // dictionary gives none (so fonts that have it read as they always did).
    CMapData cm;
    read_tounicode(doc, &tab->scratch, dict, &cm);
    const bool no_tounicode = cm.unicode.empty() && !type3;

    SimpleCodes codes;
    simple_codes(sf, no_tounicode, &codes);
    simple_text(sf, cm, no_tounicode, codes, f);
    simple_advances(sf, codes, f);
    simple_extents(sf, f);
    if (type3) type3_procs(sf, codes, f);
}

// ---------------------------------------------------------------------------
// Composite fonts.

// Code spaces of the predefined CMaps, by the encoding their name says.
// The generated table of a byte-encoded predefined CMap, or -1.
int predefined_cmap_index(std::string_view n) {
    int lo = 0, hi = kPredefinedCMapCount;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = n.compare(kPredefinedCMaps[mid].name);
        if (c == 0) return mid;
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    return -1;
}

void predefined_cmap(std::string_view n, Font *f) {
    CodeSpace *cs = &f->space;
    cs->count = 0;
    f->pred_cmap = predefined_cmap_index(n);
    if (f->pred_cmap >= 0) f->collection = kPredefinedCMaps[f->pred_cmap].collection;
    f->vertical = n.size() >= 2 && n.substr(n.size() - 2) == "-V";
    f->cid_identity = false;
    f->cid_known = false;
    f->fixed2 = false;
    auto has = [&](const char *part) { return n.find(part) != std::string_view::npos; };
    if (n == "Identity-H" || n == "Identity-V") {
        codespace_add(cs, 2, 0x0000, 0xFFFF);
        f->fixed2 = true;
        f->cid_identity = true;
        f->cid_known = true;
    } else if (has("UCS2")) {
        codespace_add(cs, 2, 0x0000, 0xFFFF);
        f->fixed2 = true;
        f->form = UniForm::ucs2;
    } else if (has("UTF16")) {
        codespace_add(cs, 2, 0x0000, 0xD7FF);
        codespace_add(cs, 2, 0xE000, 0xFFFF);
        codespace_add(cs, 4, 0xD800DC00, 0xDBFFDFFF);
        f->form = UniForm::utf16;
    } else if (has("UTF32")) {
        codespace_add(cs, 4, 0x00000000, 0x0010FFFF);
        f->form = UniForm::utf32;
    } else if (has("UTF8")) {
        codespace_add(cs, 1, 0x00, 0x7F);
        codespace_add(cs, 2, 0xC280, 0xDFBF);
        codespace_add(cs, 3, 0xE08080, 0xEFBFBF);
        codespace_add(cs, 4, 0xF0808080, 0xF4BFBFBF);
        f->form = UniForm::utf8;
    } else if (has("RKSJ")) {  // Shift-JIS
        codespace_add(cs, 1, 0x00, 0x80);
        codespace_add(cs, 1, 0xA0, 0xDF);
        codespace_add(cs, 2, 0x8140, 0x9FFC);
        codespace_add(cs, 2, 0xE040, 0xFCFC);
    } else if (has("GBK2K")) {
        codespace_add(cs, 1, 0x00, 0x80);
        codespace_add(cs, 2, 0x8140, 0xFEFE);
        codespace_add(cs, 4, 0x81308130, 0xFE39FE39);
    } else if (has("GBK") || has("UHC") || has("B5") || has("HKscs") || has("HKdla") || has("HKm")) {
        codespace_add(cs, 1, 0x00, 0x80);
        codespace_add(cs, 2, 0x8140, 0xFEFE);
    } else if (n == "Hankaku" || n == "Hiragana" || n == "Katakana" || n == "Roman" || n == "WP-Symbol") {
        codespace_add(cs, 1, 0x00, 0xFF);
    } else if (has("EUC")) {
        codespace_add(cs, 1, 0x00, 0x80);
        codespace_add(cs, 2, 0x8EA0, 0x8EDF);
        codespace_add(cs, 2, 0xA1A1, 0xFEFE);
    } else {
        // The ISO-2022 style JIS CMaps (H, V, 78-H, Ext-H, ...) and anything
        // unknown: two bytes.
        codespace_add(cs, 2, 0x0000, 0xFFFF);
        f->fixed2 = true;
    }
}

// Shared by the nested loads of one encoding. cm gathers the ranges of all levels, and
// used_predefined records that some CIDs rest on a CMap known by name alone.
struct CMapLoad {
    const Document *doc;
    GrowBuf *scratch;
    Font *f;
    CMapData cm;
    bool used_predefined = false;
};

void load_cmap_stream(CMapLoad *L, int64_t num, int depth) {
    // Ends a chain of CMaps that use each other in a circle; depths 0 to 4 are read.
    if (depth > kMaxUseCMapDepth) return;
    const ObjectEntry *e = doc_find(L->doc, num);
    const uint8_t *b = nullptr;
    int64_t s = 0, end = 0;
    if (e == nullptr || !e->has_stream || !obj_range(L->doc, e, &b, &s, &end)) return;
    Val dict{b, s, end, num};
    Val use = get(L->doc, dict, "UseCMap");
    std::string nm;
    // The used CMap goes first for two reasons: its ranges must precede this one's so that this
    // one wins, and its decoding reuses the scratch buffer, which would overwrite this stream's
    // text.
    if (use.num > 0 && use.is_dict()) load_cmap_stream(L, use.num, depth + 1);
    else if (name_of(use, &nm)) {
        predefined_cmap(nm, L->f);
        L->used_predefined = true;
    }
    double wm = 0;
    const bool dict_vertical = number(L->doc, get(L->doc, dict, "WMode"), &wm) && wm == 1;
    L->scratch->length = 0;
    int64_t n = 0;
    const uint8_t *d = stream_data(L->doc, L->scratch, num, &n);
    if (d == nullptr) {
        if (dict_vertical) L->f->vertical = true;
        return;
    }
    // Cleared so that a name found after parsing comes from this stream and not from the CMap it
    // uses.
    L->cm.usecmap.clear();
    cmap_parse(d, n, &L->cm);
    if (!L->cm.usecmap.empty()) {
        // A CMap named in the text can only be a predefined one.
        predefined_cmap(L->cm.usecmap, L->f);
        L->used_predefined = true;
    }
    // Last, since predefined_cmap sets the flag from the name and would undo it.
    if (L->cm.wmode == 1 || dict_vertical) L->f->vertical = true;
}

// Accepts both forms of /W: "10 [500 600]" gives CID 10 width 500 and CID 11 width 600, while "20
// 30 700" gives CIDs 20 to 30 width 700. Here -1 in first or last means not read yet.
void read_widths_w(const Document *doc, const Val &arr, Font *f) {
    if (!arr.is_array()) return;
    ArrayIter it(arr);
    Val el;
    double first = -1;
    double last = -1;
    int64_t kept = 0;
    auto push = [&](double lo, double hi, double w) {
        if (kept >= kMaxWidthEntries || lo < 0 || hi < lo || lo > 4294967295.0) return;
        if (std::fabs(w) > kMaxGlyphUnits) return;
        if (hi > 4294967295.0) hi = 4294967295.0;
        uint32_t l = static_cast<uint32_t>(lo);
        uint32_t h = static_cast<uint32_t>(hi);
        float fw = static_cast<float>(w);
        uint32_t bits;
        // The float's bits travel in the integer field and cid_width copies them back; a numeric
        // conversion would lose fractions.
        std::memcpy(&bits, &fw, 4);
        if (!f->w.empty()) {
            CodeRange &prev = f->w.back();
            // 3 [500 500 600] is stored as 3..4 and 5..5. The test against 0xFFFFFFFF keeps hi + 1
            // from wrapping to 0. Comparing bits is enough, as equal widths convert alike.
            if (prev.value == bits && prev.hi != 0xFFFFFFFFu && prev.hi + 1 == l) {
                prev.hi = h;  // a run of equal widths stays one range
                return;
            }
        }
        f->w.push_back({l, h, l, bits, 0});
        kept++;
    };
    while (it.next(&el)) {
        double v;
        Val r = resolve(doc, el);
        if (r.is_array()) {
            // A list belongs after exactly one number; in another position it is skipped and
            // reading starts afresh.
            if (first >= 0 && last < 0) {
                ArrayIter in(r);
                Val x;
                double c = first;
                while (in.next(&x)) {
                    double w;
                    if (number(doc, x, &w)) push(c, c, w);
                    // An element that is not a number still uses up its CID, so the widths after
                    // it stay in place.
                    c++;
                }
            }
            first = last = -1;
        } else if (r.ok() && num_at(r.buf, r.e, r.s, &v)) {
            if (first < 0) {
                first = std::floor(v);
            } else if (last < 0) {
                last = std::floor(v);
            } else {
                push(first, last, v);
                first = last = -1;
            }
        } else {
            first = last = -1;
        }
    }
    // cid_width bisects this list, and entries may come unsorted or overlap; the later entry wins.
    code_ranges_make_disjoint(&f->w);
}

// Like /W with three values per entry: "5 [-900 250 800]" sets CID 5, and "5 9 -900 250 800" sets
// CIDs 5 to 9 alike.
void read_widths_w2(const Document *doc, const Val &arr, Font *f) {
    if (!arr.is_array()) return;
    ArrayIter it(arr);
    Val el;
    double nums[5];
    int have = 0;
    int64_t kept = 0;
    auto push = [&](double lo, double hi, double w1, double vx, double vy) {
        if (kept >= kMaxWidthEntries || lo < 0 || hi < lo || lo > 4294967295.0) return;
        if (std::fabs(w1) > kMaxGlyphUnits || std::fabs(vx) > kMaxGlyphUnits || std::fabs(vy) > kMaxGlyphUnits)
            return;
        if (hi > 4294967295.0) hi = 4294967295.0;
        // Counts triples, not floats. The index holds for the whole range and does not grow with
        // the CID, so cutting a range later does no harm.
        uint32_t idx = static_cast<uint32_t>(f->w2_values.size() / 3);
        f->w2_values.push_back(static_cast<float>(w1));
        f->w2_values.push_back(static_cast<float>(vx));
        f->w2_values.push_back(static_cast<float>(vy));
        f->w2.push_back({static_cast<uint32_t>(lo), static_cast<uint32_t>(hi), static_cast<uint32_t>(lo), idx, 0});
        kept++;
    };
    while (it.next(&el)) {
        Val r = resolve(doc, el);
        double v;
        if (r.is_array()) {
            if (have == 1) {
                double t[3];
                int k = 0;
                double c = std::floor(nums[0]);
                ArrayIter in(r);
                Val x;
                while (in.next(&x)) {
                    // A value that is not a number breaks the grouping by three, so the rest of
                    // the list is dropped.
                    if (!number(doc, x, &t[k])) break;
                    if (++k == 3) {
                        push(c, c, t[0], t[1], t[2]);
                        c++;
                        k = 0;
                    }
                }
            }
            have = 0;
        } else if (r.ok() && num_at(r.buf, r.e, r.s, &v)) {
            nums[have++] = v;
            // Emptying nums at five entries also keeps the next write inside the array.
            if (have == 5) {
                push(std::floor(nums[0]), std::floor(nums[1]), nums[2], nums[3], nums[4]);
                have = 0;
            }
        } else {
            have = 0;
        }
    }
    code_ranges_make_disjoint(&f->w2);
}

void read_type0(const Document *doc, FontCacheTable *tab, const Val &dict, Font *f) {
    f->kind = Kind::type0;
    Val enc = get(doc, dict, "Encoding");
    std::string nm;
    CMapLoad L{doc, &tab->scratch, f, {}, false};
    if (name_of(enc, &nm)) {
        predefined_cmap(nm, f);
    } else if (enc.num > 0 && enc.is_dict()) {
        predefined_cmap("Identity-H", f);  // until the stream says otherwise
        f->space.count = 0;
        f->fixed2 = false;
        f->cid_identity = false;
        load_cmap_stream(&L, enc.num, 0);
        if (L.cm.space.count > 0) {
            f->space = L.cm.space;
            f->fixed2 = false;
        } else if (f->space.count == 0) {
            codespace_add(&f->space, 2, 0x0000, 0xFFFF);
            f->fixed2 = true;
        }
        f->cids = std::move(L.cm.cids);
        if (!L.used_predefined) f->cid_known = true;
        if (!f->cids.empty()) f->cid_known = true;
    } else {
        predefined_cmap("Identity-H", f);
    }
    f->single = true;
    for (int i = 0; i < f->space.count; i++)
        if (f->space.r[i].len != 1) f->single = false;
    if (f->space.count == 0) f->single = false;

    Val desc_font;
    Val df = get(doc, dict, "DescendantFonts");
    if (df.is_array()) {
        ArrayIter it(df);
        Val el;
        if (it.next(&el)) desc_font = resolve(doc, el);
    } else if (df.is_dict()) {
        desc_font = df;
    }
    if (desc_font.is_dict()) {
        double dw = 0;
        if (number(doc, get(doc, desc_font, "DW"), &dw) && std::fabs(dw) <= kMaxGlyphUnits) f->dw = dw / 1000;
        read_widths_w(doc, get(doc, desc_font, "W"), f);
        double dw2[2];
        if (numbers_of(doc, get(doc, desc_font, "DW2"), dw2, 2) == 2 && std::fabs(dw2[0]) <= kMaxGlyphUnits &&
            std::fabs(dw2[1]) <= kMaxGlyphUnits) {
            f->dw2_vy = dw2[0] / 1000;
            f->dw2_w1 = dw2[1] / 1000;
        }
        if (f->vertical) read_widths_w2(doc, get(doc, desc_font, "W2"), f);
        read_descriptor_metrics(doc, get(doc, desc_font, "FontDescriptor"), f);
    }

    CMapData cm;
    read_tounicode(doc, &tab->scratch, dict, &cm);
    f->uni = std::move(cm.unicode);
    f->pool = std::move(cm.pool);
    f->no_tounicode = f->uni.empty();
    if (f->no_tounicode && f->form == UniForm::none && desc_font.is_dict()) {
        truetype_cid_text(doc, &tab->scratch, desc_font, f);
        // The collection the descendant says its CIDs are of.
        Val info = get(doc, desc_font, "CIDSystemInfo");
        Val reg = get(doc, info, "Registry"), ord = get(doc, info, "Ordering");
        auto str_is = [](const Val &v, const char *t) {
            size_t n = std::strlen(t);
            return v.ok() && v.buf[v.s] == '(' && static_cast<size_t>(v.e - v.s) == n + 2 &&
                   std::memcmp(v.buf + v.s + 1, t, n) == 0;
        };
        if (str_is(reg, "Adobe"))
            for (int i = 0; i < kCidCollectionCount; i++)
                if (str_is(ord, kCidCollectionNames[i])) f->collection = i;
    }
}

void read_font(const Document *doc, FontCacheTable *tab, Val dict, Font *f) {
    dict = resolve(doc, dict);
    // Leaving early keeps kind at fallback, which the entry points take as a sign to cache a null
    // entry.
    if (!dict.is_dict()) return;
    std::string sub, type;
    name_of(get(doc, dict, "Subtype"), &sub, 32);
    name_of(get(doc, dict, "Type"), &type, 32);
    // Anything that is neither typed as a font nor of a font subtype is not
    // a font (a resource name pointing at the wrong object).
    if (type != "Font" && sub != "Type0" && sub != "Type1" && sub != "MMType1" && sub != "TrueType" &&
        sub != "Type3")
        return;
    // A dictionary typed as a font with another subtype, or none, is read as a simple font.
    if (sub == "Type0") read_type0(doc, tab, dict, f);
    else if (sub == "Type3") read_simple(doc, tab, dict, f, true, false);
    else read_simple(doc, tab, dict, f, false, sub == "TrueType");
}

FontCacheTable *table_of(FontCache *cache, int *oom) {
    // Created on first use, with an allocation that returns null instead of throwing, because
    // font_default calls this outside a try block.
    if (!cache->table) {
        cache->table.reset(new (std::nothrow) FontCacheTable);
        if (!cache->table) *oom = 1;
    }
    return cache->table.get();
}

// A font program decoded for its encoding can leave the scratch buffer
// large; the fonts after it rarely need that much.
void trim_scratch(FontCacheTable *t) {
    // Possible because a Font keeps copies of what it needs and no pointer into the buffer.
    if (t->scratch.capacity > (int64_t{1} << 20)) buf_free(&t->scratch);
    t->scratch.length = 0;
}

uint32_t cid_of(const Font *f, uint32_t code, bool *known) {
    *known = true;
    if (f->cid_identity && f->cids.empty()) return code;
    const CodeRange *r = code_ranges_find(f->cids, code);
    // Counting from base keeps the CID right for a range that was cut: if 10..20 starts at CID 100
    // and 16..20 remains, code 16 still gives 106.
    if (r != nullptr) return r->value + (code - r->base);
    if (f->cid_identity) return code;
    *known = false;
    return 0;
}

double cid_width(const Font *f, uint32_t cid) {
    const CodeRange *r = code_ranges_find(f->w, cid);
    if (r == nullptr) return f->dw;
    float w;
    std::memcpy(&w, &r->value, 4);
    return w / 1000.0;
}

// The CID of code by a generated predefined CMap (its own runs, then those
// of the CMaps it uses).
bool predefined_cid(int idx, uint32_t code, uint32_t *cid) {
    for (int depth = 0; idx >= 0 && depth < 8; depth++) {
        const PredefinedCMap &m = kPredefinedCMaps[idx];
        const CidRun *b = kCMapRuns + m.first, *e = b + m.count;
        const CidRun *r = std::upper_bound(b, e, code, [](uint32_t c, const CidRun &x) { return c < x.lo; });
        if (r != b && code <= (r - 1)->hi) {
            *cid = (r - 1)->value + (code - (r - 1)->lo);
            return true;
        }
        idx = m.parent;
    }
    return false;
}

// The text of code by the tables read from the font program (codes whose
// CID is known only).
int program_text(const Font *f, uint32_t code, char32_t *out, int cap) {
    if (!f->no_tounicode) return 0;
    bool known;
    uint32_t cid = cid_of(f, code, &known);
    if (!known || !f->cid_known) {
        known = f->pred_cmap >= 0 && predefined_cid(f->pred_cmap, code, &cid);
        if (!known) return 0;
    }
    const CodeRange *r = code_ranges_find(f->cid_uni, cid);
    if (r != nullptr) return range_text(*r, f->pool, cid, out, cap);
    if (f->collection < 0 || cid >= kCidUnicodeCount[f->collection]) return 0;
    uint32_t u = kCidUnicode[kCidUnicodeFirst[f->collection] + cid];
    if (u == 0) return 0;
    out[0] = static_cast<char32_t>(u);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The interface.

const Font *font_get(const Document *doc, FontCache *cache, int64_t num, int *oom) {
    FontCacheTable *t = table_of(cache, oom);
    if (t == nullptr) return nullptr;
    try {
        auto it = t->by_num.find(num);
        if (it != t->by_num.end()) return it->second ? it->second.get() : &t->fallback;
        // Built outside the map, so running out of memory midway leaves no half-read font in the
        // cache. The cache owns the result, and the returned pointer is good as long as the cache
        // lives.
        std::unique_ptr<Font> f(new Font);
        const ObjectEntry *e = doc_find(doc, num);
        const uint8_t *buf = nullptr;
        int64_t start = 0, end = 0;
        if (e != nullptr && obj_value_range(doc, e, &buf, &start, &end)) {
            start = skip_space(buf, end, start);
            int64_t ve = pdf_value_end(buf, end, start);
            read_font(doc, t, Val{buf, start, ve < 0 ? end : ve, num}, f.get());
        }
        trim_scratch(t);
        if (f->kind == Kind::fallback) f.reset();
        // Taken before the move below, after which f is empty.
        const Font *r = f ? f.get() : &t->fallback;
        t->by_num.emplace(num, std::move(f));
        return r;
    } catch (const std::bad_alloc &) {
        *oom = 1;
        return nullptr;
    }
}

const Font *font_get_inline(const Document *doc, FontCache *cache, const uint8_t *buf,
                            int64_t dict_off, int64_t end, int *oom) {
    FontCacheTable *t = table_of(cache, oom);
    if (t == nullptr) return nullptr;
    try {
        // A dictionary written directly in a resource dictionary has no object number, so its
        // address identifies it.
        auto it = t->by_addr.find(buf + dict_off);
        if (it != t->by_addr.end()) return it->second ? it->second.get() : &t->fallback;
        std::unique_ptr<Font> f(new Font);
        if (dict_off >= 0 && dict_off < end) {
            int64_t ve = pdf_value_end(buf, end, dict_off);
            read_font(doc, t, Val{buf, dict_off, ve < 0 ? end : ve, 0}, f.get());
        }
        trim_scratch(t);
        if (f->kind == Kind::fallback) f.reset();
        const Font *r = f ? f.get() : &t->fallback;
        t->by_addr.emplace(buf + dict_off, std::move(f));
        return r;
    } catch (const std::bad_alloc &) {
        *oom = 1;
        return nullptr;
    }
}

const Font *font_default(FontCache *cache, int *oom) {
    FontCacheTable *t = table_of(cache, oom);
    return t == nullptr ? nullptr : &t->fallback;
}

int font_next_code(const Font *f, const uint8_t *s, int64_t n, uint32_t *code) {
    if (n <= 0) {
        *code = 0;
        return 0;
    }
    // The fallback font is included, so text in an unreadable font is split byte by byte.
    if (f->kind != Kind::type0) {
        *code = s[0];
        return 1;
    }
    if (f->fixed2) {
        // An odd last byte forms a code of its own, so a caller advances on any string that is not
        // empty.
        if (n >= 2) {
            *code = static_cast<uint32_t>(s[0]) << 8 | s[1];
            return 2;
        }
        *code = s[0];
        return 1;
    }
    return codespace_next(&f->space, s, n, code);
}

int font_unicode(const Font *f, uint32_t code, char32_t *out, int cap) {
    if (cap < 1) return 0;
    switch (f->kind) {
    case Kind::fallback:
        out[0] = static_cast<char32_t>(code & 0xFF);
        return 1;
    case Kind::simple:
    case Kind::type3: {
        if (code > 255) return 0;
        int n = std::min<int>(f->text_len[code], cap);
        for (int i = 0; i < n; i++) out[i] = f->pool[f->text_off[code] + i];
        return n;
    }
    case Kind::type0:
        break;
    }
    const CodeRange *r = code_ranges_find(f->uni, code);
    if (r != nullptr) {
        int n = range_text(*r, f->pool, code, out, cap);
        if (n > 0) return n;
    }
    uint32_t u = 0;
    switch (f->form) {
    case UniForm::none:
        return program_text(f, code, out, cap);
    case UniForm::ucs2:
    case UniForm::utf32:
        u = code;
        break;
    case UniForm::utf16:
        if (code > 0xFFFF) {
            uint32_t hi = code >> 16, lo = code & 0xFFFF;
            u = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
        } else {
            u = code;
        }
        break;
    case UniForm::utf8: {
        uint8_t b[4];
        int len = code > 0xFFFFFF ? 4 : code > 0xFFFF ? 3 : code > 0xFF ? 2 : 1;
        for (int i = 0; i < len; i++) b[i] = static_cast<uint8_t>(code >> (8 * (len - 1 - i)));
        u = len == 1 ? b[0] : b[0] & (0x7F >> len);
        for (int i = 1; i < len; i++) u = u << 6 | (b[i] & 0x3F);
        break;
    }
    }
    if (u == 0 || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
    out[0] = static_cast<char32_t>(u);
    return 1;
}

double font_advance(const Font *f, uint32_t code) {
    if (f->kind != Kind::type0) return code <= 255 ? f->adv[code] : 0.5;
    bool known;
    uint32_t cid = cid_of(f, code, &known);
    // A code without a known CID cannot be looked up in /W, which is indexed by CID, so it gets
    // the default width.
    if (!known || !f->cid_known) return f->dw;
    return cid_width(f, cid);
}

bool font_is_vertical(const Font *f) { return f->kind == Kind::type0 && f->vertical; }

// Fills all three results for any font, in ems. They start from general defaults, take the font's
// own defaults if it is composite, and then the /W2 entry of the CID if there is one; vx stays
// half the horizontal advance unless such an entry sets it.
void font_vertical(const Font *f, uint32_t code, double *w1, double *vx, double *vy) {
    double w0 = font_advance(f, code);
    *w1 = -1.0;
    *vx = w0 / 2;
    *vy = 0.88;
    if (f->kind != Kind::type0) return;
    *w1 = f->dw2_w1;
    *vy = f->dw2_vy;
    bool known;
    uint32_t cid = cid_of(f, code, &known);
    if (!known || !f->cid_known) return;
    const CodeRange *r = code_ranges_find(f->w2, cid);
    if (r == nullptr) return;
    // The stored value counts entries of three floats, in the order in which read_widths_w2 pushed
    // them.
    const float *v = &f->w2_values[3 * static_cast<size_t>(r->value)];
    *w1 = v[0] / 1000.0;
    *vx = v[1] / 1000.0;
    *vy = v[2] / 1000.0;
}

double font_ascent(const Font *f) { return f->ascent; }
double font_descent(const Font *f) { return f->descent; }
bool font_metrics_known(const Font *f) { return f->metrics_known; }
bool font_widths_guessed(const Font *f) { return f->widths_guessed; }
bool font_single_byte(const Font *f) { return f->kind != Kind::type0 || f->single; }

bool font_word_space(const Font *f, uint32_t code, int len) {
    if (len != 1 || code != 32) return false;
    if (f->kind != Kind::type0) return true;
    if (f->fixed2) return false;
    // A one-byte code can also be the cut-off end of a longer one, so a composite font must have a
    // one-byte range that really holds 32.
    for (int i = 0; i < f->space.count; i++) {
        const CodeSpaceRange &r = f->space.r[i];
        if (r.len == 1 && r.lo[0] <= 32 && 32 <= r.hi[0]) return true;
    }
    return false;
}

const double *font_type3_matrix(const Font *f) { return f->kind == Kind::type3 ? f->matrix : nullptr; }

// Returns 0 for other kinds of font, for codes past 255 and for codes without a procedure, so a
// caller has one value to test.
int64_t font_type3_proc(const Font *f, uint32_t code) {
    return f->kind == Kind::type3 && code <= 255 ? f->procs[code] : 0;
}

int64_t font_type3_resources(const Font *f) { return f->kind == Kind::type3 ? f->resources : 0; }

}  // namespace inkveil

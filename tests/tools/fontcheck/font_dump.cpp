// font_dump: a development aid for checking the font reader on real files.
// Prints, for every page of a PDF, the text the font reader gives for the
// codes of every string the page's content (and the forms it paints) shows:
//
//   font_dump FILE.pdf
//   page 1
//   font 12 Type0 	Hello world
//   ...
//
// One line per show operator, prefixed with the font's object number (0 for
// an inline font, -1 for none). A code the font gives no text for is
// printed as its Latin-1 character when the font is single-byte (as the
// interpreter reads it), else as U+FFFD. The tokenizer here is deliberately small: it knows
// strings, arrays, names, inline images and the operators Tf, Tj, TJ, ', ",
// Do, and nothing else. font_check.py compares its output with another
// text extractor's.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/buf.h"
#include "decode/filter.h"
#include "pdf/document.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"
#include "pdf/scan.h"
#include "text/font.h"

using namespace inkveil;

namespace {

// A half-open span [s, e) of bytes in a buffer it does not own. The default value stands for
// "nothing found", and ok() is false for an empty span as well.
struct Range {
    const uint8_t *buf = nullptr;
    int64_t s = 0, e = 0;
    bool ok() const { return buf != nullptr && s < e; }
};

// Follows a reference to the value it names, going on while that value is itself a reference. The
// limit of eight hops ends a cycle of references. The result may lie in another buffer than v did,
// so its offsets are good only with its own buf.
Range resolve(const Document *doc, Range v) {
    for (int hop = 0; hop < 8 && v.ok(); hop++) {
        int64_t n = ref_at(v.buf, v.e, v.s);
        if (n <= 0) return v;
        const ObjectEntry *e = doc_find(doc, n);
        const uint8_t *b;
        int64_t s, end;
        if (e == nullptr || !obj_value_range(doc, e, &b, &s, &end)) return {};
        s = skip_ws(b, end, s);
        // A negative end means none was found; the value then runs to the end of the object.
        int64_t ve = pdf_value_end(b, end, s);
        v = {b, s, ve < 0 ? end : ve};
    }
    return v;
}

// Finds key in dict and returns its resolved value. num gets the object number from the entry as
// written, before resolving, since the resolved range no longer tells it. When the key is missing
// num is left untouched, so callers set it to 0 first.
Range lookup(const Document *doc, Range dict, const char *key, int64_t *num = nullptr) {
    int64_t vs, ve;
    if (!dict.ok() || !dict_lookup(dict.buf, dict.e, dict.s, key, &vs, &ve)) return {};
    if (num != nullptr) *num = ref_at(dict.buf, ve, vs);
    return resolve(doc, {dict.buf, vs, ve});
}

Range object(const Document *doc, int64_t num) {
    const ObjectEntry *e = doc_find(doc, num);
    const uint8_t *b;
    int64_t s, end;
    if (e == nullptr || !obj_value_range(doc, e, &b, &s, &end)) return {};
    s = skip_ws(b, end, s);
    int64_t ve = pdf_value_end(b, end, s);
    return {b, s, ve < 0 ? end : ve};
}

// Encodes one code point as one to four bytes, six bits in each byte after the first: U+20AC
// becomes E2 82 AC.
std::string utf8(char32_t c) {
    std::string o;
    if (c < 0x80) {
        o += static_cast<char>(c);
    } else if (c < 0x800) {
        o += static_cast<char>(0xC0 | (c >> 6));
        o += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        o += static_cast<char>(0xE0 | (c >> 12));
        o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        o += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        o += static_cast<char>(0xF0 | (c >> 18));
        o += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        o += static_cast<char>(0x80 | (c & 0x3F));
    }
    return o;
}

struct Dumper {
    const Document *doc;
    FontCache cache;
    // Decode buffer shared by page streams and the forms they paint. Decoded bytes must be copied
    // out before the next decode reuses it.
    GrowBuf scratch;

    // Prints one line for one string. The font decides how many bytes each code takes, and one
    // code may give several characters, up to 64.
    void show(const Font *f, int64_t fnum, const std::string &bytes) {
        std::string line;
        const uint8_t *s = reinterpret_cast<const uint8_t *>(bytes.data());
        int64_t n = static_cast<int64_t>(bytes.size());
        while (n > 0) {
            uint32_t code;
            int len = font_next_code(f, s, n, &code);
            char32_t u[64];
            int k = font_unicode(f, code, u, 64);
            // As the interpreter does: a single-byte code the font gives no
            // text for stands for its Latin-1 character.
            if (k == 0) line += utf8(font_single_byte(f) && code <= 0xFF ? code : 0xFFFD);
            for (int i = 0; i < k; i++) line += utf8(u[i]);
            s += len;
            n -= len;
        }
        std::printf("font %lld\t%s\n", static_cast<long long>(fnum), line.c_str());
    }

    // Reads a literal string from its opening parenthesis at p and sets *after just past the
    // closing one, or to e when the string never closes.
    static std::string literal(const uint8_t *b, int64_t p, int64_t e, int64_t *after) {
        std::string out;
        int depth = 1;
        p++;
        while (p < e) {
            uint8_t c = b[p++];
            if (c == '\\' && p < e) {
                uint8_t x = b[p++];
                if (x >= '0' && x <= '7') {
                    int v = x - '0';
                    // At most three octal digits count, so \101 is 1*64 + 0*8 + 1 = 65, an "A".
                    // The cast keeps the low eight bits of a larger value.
                    for (int k = 0; k < 2 && p < e && b[p] >= '0' && b[p] <= '7'; k++) v = v * 8 + (b[p++] - '0');
                    out += static_cast<char>(v);
                } else if (x == 'n') out += '\n';
                else if (x == 'r') out += '\r';
                else if (x == 't') out += '\t';
                else if (x == 'b') out += '\b';
                else if (x == 'f') out += '\f';
                else if (x == '\r' || x == '\n') {
                    // A backslash at a line end joins the two lines and adds nothing to the
                    // string; CR LF counts as one line end.
                    if (x == '\r' && p < e && b[p] == '\n') p++;
                } else out += static_cast<char>(x);
                // Skipping the depth count below is what lets \( and \) stand unbalanced in a
                // string.
                continue;
            }
            if (c == '(') depth++;
            // Only the parenthesis that brings the depth to 0 ends the string; inner pairs are
            // text, so (a(b)c) gives a(b)c.
            if (c == ')' && --depth == 0) break;
            out += static_cast<char>(c);
        }
        *after = p;
        return out;
    }

    // Reads a hex string from the "<" at p. hi holds the first digit of a pair until the second
    // arrives, and -1 means none is waiting. Bytes that are no hex digit are passed over.
    static std::string hex(const uint8_t *b, int64_t p, int64_t e, int64_t *after) {
        std::string out;
        int hi = -1;
        p++;
        while (p < e && b[p] != '>') {
            uint8_t c = b[p++];
            int v = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
            if (v < 0) continue;
            if (hi < 0) hi = v;
            else {
                out += static_cast<char>(hi << 4 | v);
                hi = -1;
            }
        }
        // An odd last digit is padded with 0: <414> gives the bytes 41 40.
        if (hi >= 0) out += static_cast<char>(hi << 4);
        *after = p + 1;
        return out;
    }

    // Walks the content once, keeping the last name and the strings seen until an operator uses
    // them. A form starts with no font of its own, and res is where font and form names are looked
    // up.
    void content(const uint8_t *b, int64_t n, Range res, int depth) {
        const Font *font = nullptr;
        int64_t fnum = -1;
        std::string last_name;
        std::vector<std::string> strings;  // string operands since the last operator
        int64_t p = 0;
        while (p < n) {
            uint8_t c = b[p];
            if (is_pdf_ws(c)) {
                p++;
            } else if (c == '%') {
                while (p < n && b[p] != '\n' && b[p] != '\r') p++;
            } else if (c == '(') {
                strings.push_back(literal(b, p, n, &p));
            } else if (c == '<' && p + 1 < n && b[p + 1] == '<') {
                // A dictionary is skipped whole, so that names and strings inside it are not taken
                // for operands. This test must come before the one for a hex string.
                int64_t q = pdf_value_end(b, n, p);
                p = q < 0 ? n : q;
            } else if (c == '<') {
                strings.push_back(hex(b, p, n, &p));
            } else if (c == '[' || c == ']') {
                // Brackets carry no meaning here: the strings of an array simply gather in
                // strings.
                p++;
            } else if (c == '/') {
                int64_t q = p + 1;
                while (q < n && !is_pdf_ws(b[q]) && !is_delim(b[q])) q++;
                last_name.assign(reinterpret_cast<const char *>(b + p + 1), static_cast<size_t>(q - p - 1));
                p = q;
            } else {
                int64_t q = p;
                while (q < n && !is_pdf_ws(b[q]) && !is_delim(b[q]) && b[q] != '%') q++;
                // A stray delimiter, such as an unmatched ")", gives an empty token; taking one
                // byte keeps the loop moving.
                if (q == p) q++;
                std::string op(reinterpret_cast<const char *>(b + p), static_cast<size_t>(q - p));
                p = q;
                // Leaving before the clear below keeps the strings gathered so far: in [(A) -120
                // (B)] TJ the number must not drop "A".
                if (is_digit(c) || c == '-' || c == '+' || c == '.') continue;  // a number operand
                if (op == "Tf") {
                    int64_t num = 0;
                    Range fonts = lookup(doc, res, "Font");
                    Range fd = lookup(doc, fonts, last_name.c_str(), &num);
                    int oom = 0;
                    // A referenced font is fetched by object number, a direct dictionary by its
                    // bytes, and a name that leads to neither gets the default font.
                    if (num > 0) {
                        font = font_get(doc, &cache, num, &oom);
                        fnum = num;
                    } else if (fd.ok()) {
                        font = font_get_inline(doc, &cache, fd.buf, fd.s, fd.e, &oom);
                        fnum = 0;
                    } else {
                        font = font_default(&cache, &oom);
                        fnum = -1;
                    }
                } else if (op == "Tj" || op == "'" || op == "\"" || op == "TJ") {
                    // Reached when no Tf came before, or when the font call in Tf returned null.
                    // fnum keeps its value.
                    if (font == nullptr) {
                        int oom = 0;
                        font = font_default(&cache, &oom);
                    }
                    if (op == "TJ") {
                        // Each string of the array gets its own line, so [(Hel) -20 (lo)] TJ
                        // prints two.
                        for (const std::string &s : strings) show(font, fnum, s);
                    } else if (!strings.empty()) {
                        show(font, fnum, strings.back());
                    }
                } else if (op == "Do" && depth < 6) {
                    int64_t num = 0;
                    Range xo = lookup(doc, res, "XObject");
                    // Only the object number is wanted here; the returned range is dropped.
                    lookup(doc, xo, last_name.c_str(), &num);
                    const ObjectEntry *e = num > 0 ? doc_find(doc, num) : nullptr;
                    if (e != nullptr && e->has_stream && obj_has_key(doc, e, "Form")) {
                        Range d = object(doc, num);
                        Range r = lookup(doc, d, "Resources");
                        size_t at = static_cast<size_t>(scratch.length);
                        int64_t len = 0;
                        int failed = 0;
                        const uint8_t *data = decode_stream_obj(doc, e, &scratch, &len, "form", kRefusalText, &failed);
                        if (data != nullptr) {
                            // The copy is needed because a nested form decodes into the same
                            // scratch buffer while this content is still being read. With the
                            // bytes copied, the buffer can go back to its earlier length.
                            std::string copy(reinterpret_cast<const char *>(data), static_cast<size_t>(len));
                            scratch.length = static_cast<int64_t>(at);
                            // A form without resources of its own uses those of the content that
                            // paints it.
                            content(reinterpret_cast<const uint8_t *>(copy.data()), len, r.ok() ? r : res, depth + 1);
                        }
                    }
                } else if (op == "BI") {
                    // Inline image: skip to EI.
                    int64_t id = find_kw(b, n, p, "ID");
                    int64_t ei = id < 0 ? -1 : find_kw(b, n, id + 2, "EI");
                    // The image bytes must not be read as operators. Without an ID or EI the rest
                    // of the content is given up.
                    p = ei < 0 ? n : ei + 2;
                }
                // Every operator, known or not, uses up its operands, so no string reaches a later
                // show operator.
                strings.clear();
            }
        }
    }

    void page(int64_t num) {
        Range pg = object(doc, num);
        Range res;
        Range node = pg;
        // Resources may be inherited: the nearest node with a usable entry wins, going up from the
        // page. The hop limit ends a cycle of Parent links.
        for (int hop = 0; hop < 32 && node.ok() && !res.ok(); hop++) {
            res = lookup(doc, node, "Resources");
            node = lookup(doc, node, "Parent");
        }
        std::vector<int64_t> streams;
        int64_t vs, ve;
        if (dict_lookup(pg.buf, pg.e, pg.s, "Contents", &vs, &ve)) {
            // The number is read before resolving, because a single stream is collected by its
            // number, while an array, direct or behind a reference, is told by its resolved value.
            int64_t r = ref_at(pg.buf, ve, vs);
            Range v = resolve(doc, {pg.buf, vs, ve});
            if (v.ok() && v.buf[v.s] == '[') {
                int64_t p = v.s + 1;
                while (p < v.e) {
                    p = skip_ws(v.buf, v.e, p);
                    if (p >= v.e || v.buf[p] == ']') break;
                    int64_t q = pdf_value_end(v.buf, v.e, p);
                    // Covers both a failed scan and one that made no progress, which would loop
                    // forever.
                    if (q <= p) break;
                    int64_t n = ref_at(v.buf, q, p);
                    if (n > 0) streams.push_back(n);
                    p = q;
                }
            } else if (r > 0) {
                streams.push_back(r);
            }
        }
        // The streams are joined and read as one, so a font set in one still holds in the next.
        std::string all;
        for (int64_t s : streams) {
            const ObjectEntry *e = doc_find(doc, s);
            if (e == nullptr) continue;
            scratch.length = 0;
            int64_t len = 0;
            int failed = 0;
            const uint8_t *d = decode_stream_obj(doc, e, &scratch, &len, "page", kRefusalText, &failed);
            if (d != nullptr) all.append(reinterpret_cast<const char *>(d), static_cast<size_t>(len));
            // Keeps tokens of neighbouring streams apart: "Tj" followed by "ET" would otherwise
            // read as "TjET".
            all += '\n';
        }
        content(reinterpret_cast<const uint8_t *>(all.data()), static_cast<int64_t>(all.size()), res, 0);
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: font_dump FILE.pdf\n");
        return 2;
    }
    Document doc;
    if (doc_load(argv[1], &doc) != 0) {
        std::fprintf(stderr, "font_dump: cannot load %s\n", argv[1]);
        return 1;
    }
    // One Dumper serves the whole document, so all pages share its font cache.
    Dumper d{&doc, {}, {}};
    for (int64_t i = 0; i < doc.page_count; i++) {
        std::printf("page %lld\n", static_cast<long long>(i + 1));
        d.page(doc.pages[i].num);
    }
    return 0;
}

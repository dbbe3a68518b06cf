// One image's redaction (see image_redact.h): read the dictionary, find the
// covered samples, decode, blank, encode, and write the new dictionary; then
// the same for the soft mask and the mask.
#include "image/image_redact.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/error.h"
#include "image/jpeg.h"
#include "image/jpx.h"
#include "decode/flate_encode.h"

namespace inkveil {

namespace {

// Redacted images are written at a higher level than new content streams:
// they are large and written once, and scans shrink a good deal further.
constexpr int kImageFlateLevel = 6;

// What a covered sample of the image is set to mean.
enum class Role { image, smask, mask };

// Target colours are clamped here before conversion, so the formulas in target_in can rely on
// components within 0 to 1.
double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The stored value (of bpc bits) that decodes to v under [lo, hi].
uint32_t encode_value(double v, double lo, double hi, int bpc) {
    // The shift is done in 64 bits so that a width of 32 would still be defined. At 8 bits top is
    // 255.
    const double top = static_cast<double>((UINT64_C(1) << bpc) - 1);
    // An empty range would divide by zero below; whatever is stored decodes to the same value, so
    // 0 serves as well as any other.
    if (hi == lo) return 0;
    // An inverted range needs no special case, because the sign of hi - lo turns the scale round:
    // v = 0 under [1, 0] at 8 bits gives (0 - 1) / (0 - 1) * 255 = 255, and v = 1 gives 0.
    double s = std::round((v - lo) / (hi - lo) * top);
    // Written as a negated test so that a NaN, which fails every comparison, also ends up as 0
    // instead of reaching the integer cast.
    if (!(s >= 0)) s = 0;
    if (s > top) s = top;
    return static_cast<uint32_t>(s);
}

// The colour in a family's components, each in the family's own units.
int target_in(CsFamily fam, int ncomp, const double rgb[3], double out[kMaxComponents]) {
    // Returns the number of components written. For gray, rgb, cmyk and lab that is fixed by the
    // family and ncomp is ignored; the tint families write ncomp of them.
    const double r = clamp01(rgb[0]), g = clamp01(rgb[1]), b = clamp01(rgb[2]);
    switch (fam) {
    case CsFamily::gray: out[0] = 0.299 * r + 0.587 * g + 0.114 * b; return 1;
    case CsFamily::rgb: out[0] = r; out[1] = g; out[2] = b; return 3;
    case CsFamily::cmyk: {
        // Black takes all the darkness the three channels share, and the other inks supply the
        // rest: (1, 0.5, 0) gives k = 0 and C, M, Y = 0, 0.5, 1.
        const double k = 1 - std::fmax(r, std::fmax(g, b));
        // Pure black leaves 1 - k at zero, so the divisions below must not run; black ink alone
        // expresses it.
        if (k >= 1) {
            out[0] = out[1] = out[2] = 0;
        } else {
            out[0] = (1 - r - k) / (1 - k);
            out[1] = (1 - g - k) / (1 - k);
            out[2] = (1 - b - k) / (1 - k);
        }
        out[3] = k;
        return 4;
    }
    case CsFamily::lab: {
        // A neutral of the colour's lightness (CIE L* of its luminance).
        auto lin = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        // Luminance needs linear light, so lin first undoes the sRGB transfer curve on each
        // channel.
        const double y = 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
        // The linear branch replaces the cube root near black. White has y = 1, f = 1 and so L* =
        // 100; black has y = 0, f = 16/116 and so L* = 0.
        const double f = y > 216.0 / 24389 ? std::cbrt(y) : (24389.0 / 27 * y + 16) / 116;
        out[0] = 116 * f - 16;
        out[1] = out[2] = 0;
        return 3;
    }
    default:  // Separation, DeviceN: full tint
        for (int i = 0; i < ncomp; i++) out[i] = 1;
        return ncomp;
    }
}

// Finds the palette entry closest to the wanted colour, since an indexed image can show no colour
// outside its palette. The target is converted to the base space first, so both sides are compared
// in the same units. It relies on palette holding (hival + 1) * base_ncomp bytes.
int nearest_index(const ColorSpaceInfo &cs, const double rgb[3]) {
    double want[kMaxComponents];
    target_in(cs.base_family, cs.base_ncomp, rgb, want);
    int best = 0;
    double best_d = INFINITY;
    for (int i = 0; i <= cs.hival; i++) {
        double dist = 0;
        for (int c = 0; c < cs.base_ncomp; c++) {
            const double lo = cs.base_range[2 * c], hi = cs.base_range[2 * c + 1];
            // Differences are divided by the component's range, so that a wide range such as Lab's
            // a and b does not outweigh a narrow one. An empty range divides by 1 instead of zero.
            const double span = hi - lo != 0 ? hi - lo : 1;
            // A palette byte of 0 to 255 is spread over the base component's range: 255 means hi
            // and 0 means lo.
            const double v = lo + cs.palette[static_cast<size_t>(i * cs.base_ncomp + c)] / 255.0 * (hi - lo);
            const double dd = (v - want[c]) / span;
            dist += dd * dd;
        }
        // The strict comparison keeps the lowest index among equally close entries, which makes
        // the choice repeatable when image_check works it out again.
        if (dist < best_d) {
            best_d = dist;
            best = i;
        }
    }
    return best;
}

// Works out the stored value for each component of a covered sample. The wanted meaning is chosen
// by role, then sent backwards through /Decode by encode_value, so an inverted /Decode still gives
// the same visible result. Both redact_one and check_one use it, and the check depends on the two
// getting identical numbers.
void fill_for_role(const ImageInfo &info, Role role, const double rgb[3], int bpc, CsFamily data_family,
                   uint32_t out[kMaxComponents]) {
    const int nc = image_ncomp(info);
    // Entries past the component count are cleared too, because the JPEG path copies all
    // kMaxComponents of them.
    for (int i = 0; i < kMaxComponents; i++) out[i] = 0;
    if (info.image_mask || role == Role::mask) {
        // Stencils blank to "paints nothing"; the /Mask of an image to
        // "paints" (its image's blanked samples show).
        const double v = role == Role::mask ? 0 : 1;
        // For a stencil under /Decode [0 1] the stored bit is 1, and under [1 0] it is 0; both
        // decode to 1, which leaves the page unpainted.
        out[0] = encode_value(v, info.decode[0], info.decode[1], 1);
        return;
    }
    if (role == Role::smask) {
        // A soft mask value of 1 is opaque, so the blanked samples of the image show fully and
        // nothing beneath or of the old mask's shape comes through. With 8 bits and [0 1] this
        // stores 255.
        for (int c = 0; c < nc; c++) out[c] = encode_value(1, info.decode[2 * c], info.decode[2 * c + 1], bpc);
        return;
    }
    double want[kMaxComponents];
    // data_family counts only when the dictionary named no colour space; otherwise the
    // dictionary's family wins over what the data says.
    CsFamily fam = info.cs.from_data ? data_family : info.cs.family;
    if (fam == CsFamily::indexed) {
        // The index is itself the decoded value here; the loop below turns it into the stored one.
        want[0] = nearest_index(info.cs, rgb);
    } else {
        target_in(fam, nc, rgb, want);
    }
    for (int c = 0; c < nc; c++) {
        double lo = info.decode[2 * c], hi = info.decode[2 * c + 1];
        // The component count came from the data, after the /Decode defaults were settled, so
        // those defaults cannot be relied on for all components. The plain range 0 to 1 is used
        // unless the dictionary gave a /Decode.
        if (info.cs.from_data && !info.has_decode) {
            lo = 0;
            hi = 1;
        }
        // An index is stored as itself under [0, 2^bpc - 1]; /Decode maps
        // stored values to indices the same way.
        out[c] = encode_value(want[c], lo, hi, bpc);
    }
}

// Writes dictionary d back: keys in drop left out, keys in set given the new
// value (where they stood, or at the end), everything else as it was.
std::string write_dict(const PvTree &t, int d, bool is_inline, const std::vector<const char *> &drop,
                       const std::vector<std::pair<const char *, std::string>> &set) {
    // An inline image's pairs stand between BI and ID without brackets, so none are written;
    // check_one puts them back before parsing.
    std::string s = is_inline ? "" : "<<";
    std::vector<bool> done(set.size(), false);
    const PvNode &n = t.nodes[d];
    auto raw = [&](int k) {
        const PvNode &x = t.nodes[k];
        return std::string(reinterpret_cast<const char *>(t.src + x.start), static_cast<size_t>(x.end - x.start));
    };
    for (int32_t i = 0; i < n.count; i++) {
        // Keys and values alternate in kids, so pair i sits at first + 2 * i and the place after
        // it.
        const int k = t.kids[n.first + 2 * i];
        const int v = t.kids[n.first + 2 * i + 1];
        const std::string &key = t.nodes[k].bytes;
        bool dropped = false;
        for (const char *dk : drop) dropped = dropped || key == dk;
        // drop takes precedence over set. A key in both lists, such as Filter or Length, vanishes
        // from where it stood and is added at the end with its new value.
        for (size_t j = 0; j < set.size() && !dropped; j++) {
            if (key == set[j].first) {
                if (!done[j]) {
                    s += " /";
                    s += set[j].first;
                    s += " ";
                    s += set[j].second;
                    done[j] = true;
                }
                // Set even when the value was written earlier, so a repeated key is replaced once
                // and its later copies disappear instead of restoring an old value.
                dropped = true;
            }
        }
        if (dropped) continue;
        s += " ";
        s += raw(k);
        s += " ";
        // A null value that covers no source bytes has no text to copy. Writing the word keeps the
        // key paired with a value, without which the following pairs would shift by one.
        s += t.nodes[v].kind == PvKind::null && t.nodes[v].end == t.nodes[v].start ? "null" : raw(v);
    }
    for (size_t j = 0; j < set.size(); j++) {
        if (done[j]) continue;
        s += " /";
        s += set[j].first;
        s += " ";
        s += set[j].second;
    }
    s += is_inline ? "" : " >>";
    return s;
}

// These keys describe the old encoded bytes and would be false of the new ones. The short forms
// are dropped for inline images only, since /F in a stream dictionary means a file specification.
const std::vector<const char *> &filter_keys(bool is_inline) {
    static const std::vector<const char *> xobject = {"Filter", "DecodeParms", "Length", "DL"};
    static const std::vector<const char *> inl = {"Filter", "DecodeParms", "Length", "DL", "F", "DP", "L"};
    return is_inline ? inl : xobject;
}

// A result is kept until the whole output is written, beside the results
// of every other page: its buffer gives back the room the compressor
// reserved for the worst case.
void shrink_to_fit(GrowBuf *b) {
    // Keeping one byte beyond the length also means realloc is never asked for zero bytes, a case
    // whose result varies between C libraries.
    if (b->data == nullptr || b->capacity <= b->length + 1) return;
    void *p = std::realloc(b->data, static_cast<size_t>(b->length + 1));
    if (p == nullptr) return;  // the larger block stays: still correct
    b->data = static_cast<uint8_t *>(p);
    b->capacity = b->length + 1;
}

// Inline image data goes back into a content stream, where a reader finds
// its end by the first "EI" between white space: binary data could hold
// one. Base-85 text has no white space, so it cannot; it ends in "~>".
int armour_a85(GrowBuf *data) {
    GrowBuf text;
    const int64_t n = data->length;
    // Four bytes become five characters. The 16 spare cover a last partial group of at most four
    // characters and the two of the end marker.
    buf_reserve(&text, n / 4 * 5 + 16);
    if (text.data == nullptr) return -1;
    for (int64_t i = 0; i < n; i += 4) {
        const int64_t k = n - i < 4 ? n - i : 4;
        uint32_t v = 0;
        // A short last group is filled up with zero bytes on the right, so its real bytes keep
        // their high positions.
        for (int64_t j = 0; j < 4; j++) v = v << 8 | (j < k ? data->data[i + j] : 0u);
        // The one-letter form stands for four zero bytes, so a shorter tail of zeros must be
        // written out in full or it would decode to too many bytes.
        if (v == 0 && k == 4) {
            buf_bytes(&text, "z", 1);
            continue;
        }
        char g[5];
        for (int j = 4; j >= 0; j--) {
            g[j] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        // k bytes need k + 1 characters, from which the decoder tells the length of the tail. A
        // single last byte 0xFF gives v = 0xFF000000, whose first two base-85 digits are 81 and
        // 81, written as "rr".
        buf_bytes(&text, g, k + 1);
    }
    buf_bytes(&text, "~>", 2);
    if (text.data == nullptr) return -1;
    *data = std::move(text);
    return 0;
}

// Every place of a job: the main one, then the further ones.
int place_count(const ImageRedactJob &job) { return 1 + (job.more_places != nullptr ? job.more_count : 0); }

// Gives the job's own matrix and regions the same form as the further places, so that callers can
// loop over 0 to place_count - 1. The region pointer is borrowed from the job.
ImagePlace place_at(const ImageRedactJob &job, int i) {
    if (i == 0) {
        ImagePlace p;
        for (int k = 0; k < 6; k++) p.ctm[k] = job.ctm[k];
        p.regions = job.regions;
        p.region_count = job.region_count;
        return p;
    }
    return job.more_places[i - 1];
}

// The spans every place covers on a width x height grid. Returns how many.
int64_t job_spans(const ImageRedactJob &job, int64_t width, int64_t height, std::vector<CoverSpan> *spans) {
    // Spans are appended, not replaced, so a caller moving to another grid must clear the vector
    // first. Overlapping regions give overlapping spans, which blanking tolerates because it
    // writes the same values again.
    int64_t n = 0;
    for (int i = 0; i < place_count(job); i++) {
        const ImagePlace p = place_at(job, i);
        if (p.regions != nullptr && p.region_count > 0)
            n += cover_spans(p.ctm, width, height, p.regions, p.region_count, spans);
    }
    return n;
}

// All regions of all places (spans are at most one a row and region).
int64_t job_region_total(const ImageRedactJob &job) {
    int64_t n = 0;
    for (int i = 0; i < place_count(job); i++) n += place_at(job, i).region_count;
    return n;
}

// Whether some place draws the whole image under one region: its unit
// square's corners all lie inside that region. Every sample is then
// covered, whatever the image's size.
bool job_wholly_covered(const ImageRedactJob &job) {
    for (int i = 0; i < place_count(job); i++) {
        const ImagePlace p = place_at(job, i);
        const double *m = p.ctm;
        if (m[0] * m[3] - m[1] * m[2] == 0) continue;
        for (int r = 0; r < p.region_count; r++) {
            const UserRect &u = p.regions[r];
            bool in = true;
            for (int k = 0; k < 4 && in; k++) {
                const double cu = k & 1, cv = k >> 1;
                const double x = m[0] * cu + m[2] * cv + m[4], y = m[1] * cu + m[3] * cv + m[5];
                in = x >= std::min(u.x0, u.x1) && x <= std::max(u.x0, u.x1) && y >= std::min(u.y0, u.y1) &&
                     y <= std::max(u.y0, u.y1);
            }
            if (in) return true;
        }
    }
    return false;
}

// Whether the spans of a width x height grid leave no sample uncovered.
// The spans are sorted here (by row, then start) to merge each row's.
bool spans_cover_all(std::vector<CoverSpan> *spans, int64_t width, int64_t height) {
    std::sort(spans->begin(), spans->end(), [](const CoverSpan &a, const CoverSpan &b) {
        return a.y != b.y ? a.y < b.y : a.lo < b.lo;
    });
    int64_t row = 0, reach = 0;  // the row being merged and how far it is covered
    for (const CoverSpan &c : *spans) {
        if (c.y < row) continue;
        if (c.y > row) {
            if (reach < width) return false;
            if (c.y != row + 1) return false;
            row = c.y;
            reach = 0;
        }
        if (c.lo > reach) return false;
        if (c.hi > reach) reach = c.hi;
    }
    return row == height - 1 && reach >= width;
}

// Samples for an image every sample of which is covered: the data is never
// decoded (a region over a whole scan costs no decoding), only its size is
// taken from the budget, as decoding would.
int whole_samples(const ImageInfo &info, ImageBudget *budget, const char *desc, Samples *s) {
    const int nc = image_ncomp(info);
    const int64_t rb = image_row_bytes(info.width, nc, info.bpc);
    if (rb < 0 || rb > budget->per_image / info.height) {
        set_error("%s needs more bytes of samples than inkveil decodes for one image (%ld) " INKVEIL_DASH
                  " no output written",
                  desc, static_cast<long>(budget->per_image));
        return -1;
    }
    if (budget_take(budget, rb * info.height, desc) != 0) return -1;
    if (samples_alloc(s, info.width, info.height, nc, info.bpc) != 0) {
        set_error("out of memory decoding %s", desc);
        return -1;
    }
    return 0;
}

// The input of redact_one, the same for the image and its masks. The pointers are borrowed and
// must stay valid through the call; masks are separate objects, so is_inline is false for them.
struct One {
    const PvTree *tree;
    int dict;
    bool is_inline;
    const uint8_t *data;
    int64_t len;
    Role role;
    const char *desc;
};

// An image (or mask) wholly under a region is written as one sample of the
// fill colour, which the same unit square stretches over the same area:
// its data is never decoded, so a huge scan costs what a small one does.
int replace_whole(const ImageRedactJob &job, const One &o, const ImageInfo &info, ImageRewrite *out,
                  std::vector<std::pair<const char *, std::string>> set) {
    Samples s;
    const int bpc = info.bpc > 0 ? info.bpc : 8;
    if (samples_alloc(&s, 1, 1, image_ncomp(info), bpc) != 0) {
        set_error("out of memory redacting %s", o.desc);
        return -1;
    }
    uint32_t vals[kMaxComponents];
    fill_for_role(info, o.role, job.rgb, bpc, info.cs.family, vals);
    samples_blank(&s, {{0, 0, 1}}, vals);
    if (flate_encode(s.data, s.row_bytes, kImageFlateLevel, &out->data) != 0 ||
        (o.is_inline && armour_a85(&out->data) != 0)) {
        set_error("out of memory encoding %s", o.desc);
        return -1;
    }
    set.push_back({o.is_inline ? "F" : "Filter", o.is_inline ? "[/A85 /Fl]" : "/FlateDecode"});
    set.push_back({o.is_inline ? "W" : "Width", "1"});
    set.push_back({o.is_inline ? "H" : "Height", "1"});
    if (!o.is_inline) set.push_back({"Length", std::to_string(out->data.length)});
    std::vector<const char *> drop = filter_keys(o.is_inline);
    if (o.is_inline) {
        drop.push_back("Width");
        drop.push_back("Height");
    }
    out->dict = write_dict(*o.tree, o.dict, o.is_inline, drop, set);
    out->changed = true;
    shrink_to_fit(&out->data);
    return 1;
}

// Redacts one image stream (the image itself or one of its masks). Returns
// 1, 0 or -1 as image_redact.
int redact_one(const ImageRedactJob &job, const One &o, ImageInfo *info_out, ImageRewrite *out,
               std::vector<std::pair<const char *, std::string>> extra_set) {
    ImageInfo info;
    if (image_read(*o.tree, o.dict, o.is_inline, job.resolver, o.desc, &info) != 0) {
        // Data in a filter inkveil does not know needs no decoding when all
        // of it goes; otherwise the refusal stands.
        if (!info.unknown_filter || !job_wholly_covered(job)) return -1;
        *info_out = info;
        return replace_whole(job, o, info, out, std::move(extra_set));
    }
    if (o.role != Role::image && !info.image_mask && image_ncomp(info) != 1 && !info.cs.from_data) {
        set_error("%s is a mask with %d components " INKVEIL_DASH " no output written", o.desc, image_ncomp(info));
        return -1;
    }
    *info_out = info;
    // Whether anything is covered at all does not depend on the grid: one
    // cell answers it. The spans (one a row and region) are paid for from
    // the budget like samples, so that a tall image under many regions
    // cannot take unbounded memory.
    std::vector<CoverSpan> spans;
    if (job_spans(job, 1, 1, &spans) == 0) return 0;
    spans.clear();
    if (budget_take(job.budget, info.height * job_region_total(job) * static_cast<int64_t>(sizeof(CoverSpan)), o.desc) != 0)
        return -1;
    if (job_spans(job, info.width, info.height, &spans) == 0) return 0;
    const FilterKind last = info.filters.empty() ? FilterKind::ahx : info.filters.back().kind;
    const bool is_jpx = !info.filters.empty() && last == FilterKind::jpx;
    // An image the regions cover whole is written anew from its fill alone,
    // at its dictionary's depth (not JPEG 2000 data, whose depth and
    // components may be the data's own).
    const bool whole = !is_jpx && info.bpc > 0 && !info.cs.from_data &&
                       spans_cover_all(&spans, info.width, info.height);
    const bool is_dct = !whole && !info.filters.empty() && last == FilterKind::dct;
    const char *const abbr_filter = o.is_inline ? "F" : "Filter";
    const char *const abbr_parms = o.is_inline ? "DP" : "DecodeParms";

    // JPEG 2000 data may decide its own colour space and depth, which only
    // decoding tells; every other image wholly under a region needs none
    // of its data.
    if (!is_jpx && job_wholly_covered(job)) return replace_whole(job, o, info, out, std::move(extra_set));

    if (is_dct) {
        GrowBuf pre;
        const uint8_t *src = o.data;
        int64_t src_len = o.len;
        if (info.filters.size() > 1) {
            int64_t limit = o.len < (job.budget->per_image - 65536) / 64 ? 64 * o.len + 65536 : job.budget->per_image;
            if (unfilter(o.data, o.len, info.filters, info.filters.size() - 1, limit, &pre, o.desc) != 0) return -1;
            src = pre.data;
            src_len = pre.length;
        }
        int64_t w = 0, h = 0;
        int nc = 0;
        if (jpeg_probe(src, src_len, o.desc, &w, &h, &nc) != 0) return -1;
        if (nc != image_ncomp(info)) {
            set_error("%s is JPEG data with %d components under a colour space of %d " INKVEIL_DASH " no output written", o.desc, nc, image_ncomp(info));
            return -1;
        }
        spans.clear();
        if (h > info.height &&
            budget_take(job.budget, (h - info.height) * job_region_total(job) * static_cast<int64_t>(sizeof(CoverSpan)), o.desc) != 0)
            return -1;
        if (job_spans(job, w, h, &spans) == 0) return 0;
        uint32_t vals[kMaxComponents];
        fill_for_role(info, o.role, job.rgb, 8, CsFamily::gray, vals);
        int fill[kMaxComponents];
        for (int i = 0; i < kMaxComponents; i++) fill[i] = static_cast<int>(vals[i]);
        if (jpeg_redact(src, src_len, info.filters.back().color_transform, spans, fill, job.budget, o.desc,
                        &out->data) != 0)
            return -1;
        if (o.is_inline && armour_a85(&out->data) != 0) {
            set_error("out of memory encoding %s", o.desc);
            return -1;
        }
        std::vector<std::pair<const char *, std::string>> set = std::move(extra_set);
        set.push_back({abbr_filter, o.is_inline ? "[/A85 /DCT]" : "/DCTDecode"});
        const int ct = info.filters.back().color_transform;
        const char *const parms = ct ? "<< /ColorTransform 1 >>" : "<< /ColorTransform 0 >>";
        if (ct >= 0) set.push_back({abbr_parms, o.is_inline ? std::string("[null ") + parms + "]" : std::string(parms)});
        if (!o.is_inline) set.push_back({"Length", std::to_string(out->data.length)});
        out->dict = write_dict(*o.tree, o.dict, o.is_inline, filter_keys(o.is_inline), set);
        out->changed = true;
        shrink_to_fit(&out->data);
        return 1;
    }

    Samples s;
    CsFamily data_family = info.cs.family;
    if (is_jpx) {
        if (info.smask_in_data != 0) {
            set_error("%s keeps its soft mask in its JPEG 2000 data (/SMaskInData), which inkveil cannot redact " INKVEIL_DASH " no output written",
                      o.desc);
            return -1;
        }
        GrowBuf pre;
        const uint8_t *src = o.data;
        int64_t src_len = o.len;
        if (info.filters.size() > 1) {
            int64_t limit = o.len < (job.budget->per_image - 65536) / 64 ? 64 * o.len + 65536 : job.budget->per_image;
            if (unfilter(o.data, o.len, info.filters, info.filters.size() - 1, limit, &pre, o.desc) != 0) return -1;
            src = pre.data;
            src_len = pre.length;
        }
        const int keep = info.cs.from_data ? 0 : image_ncomp(info);
        if (jpx_decode_samples(src, src_len, keep, job.budget, o.desc, &s, &data_family) != 0) return -1;
        if (!info.cs.from_data && s.ncomp != image_ncomp(info)) {
            set_error("%s is JPEG 2000 data with %d components under a colour space of %d " INKVEIL_DASH " no output written", o.desc, s.ncomp,
                      image_ncomp(info));
            return -1;
        }
        if (info.cs.from_data) info.cs.ncomp = s.ncomp;
        spans.clear();
        if (s.height > info.height &&
            budget_take(job.budget, (s.height - info.height) * job_region_total(job) * static_cast<int64_t>(sizeof(CoverSpan)),
                        o.desc) != 0)
            return -1;
        if (job_spans(job, s.width, s.height, &spans) == 0) return 0;
    } else if (whole ? whole_samples(info, job.budget, o.desc, &s) != 0
                     : image_decode(info, o.data, o.len, job.budget, o.desc, &s) != 0) {
        return -1;
    }
    uint32_t vals[kMaxComponents];
    fill_for_role(info, o.role, job.rgb, s.bpc, data_family, vals);
    samples_blank(&s, spans, vals);
    if (flate_encode(s.data, s.row_bytes * s.height, kImageFlateLevel, &out->data) != 0 ||
        (o.is_inline && armour_a85(&out->data) != 0)) {
        set_error("out of memory encoding %s", o.desc);
        return -1;
    }
    std::vector<std::pair<const char *, std::string>> set = std::move(extra_set);
    set.push_back({abbr_filter, o.is_inline ? "[/A85 /Fl]" : "/FlateDecode"});
    if (!o.is_inline) set.push_back({"Length", std::to_string(out->data.length)});
    if (is_jpx) {
        set.push_back({o.is_inline ? "BPC" : "BitsPerComponent", std::to_string(s.bpc)});
        if (info.cs.from_data) {
            const char *cs = s.ncomp == 1 ? "/DeviceGray" : s.ncomp == 3 ? "/DeviceRGB" : "/DeviceCMYK";
            set.push_back({"ColorSpace", cs});
        }
        if (s.width != info.width) set.push_back({"Width", std::to_string(s.width)});
        if (s.height != info.height) set.push_back({"Height", std::to_string(s.height)});
    }
    std::vector<const char *> drop = filter_keys(o.is_inline);
    if (is_jpx) drop.push_back("SMaskInData");
    out->dict = write_dict(*o.tree, o.dict, o.is_inline, drop, set);
    out->changed = true;
    shrink_to_fit(&out->data);
    return 1;
}

// Rewrites a mask as a stream in its own right through redact_one, with no extra keys to set.
// out->num receives the object number the mask was read from, and only when the mask was changed.
int redact_mask(const ImageRedactJob &job, int64_t num, Role role, int64_t new_num, ImageRewrite *out) {
    char desc[200];
    std::snprintf(desc, sizeof desc, "%s (its %s, object %ld)", job.desc, role == Role::smask ? "soft mask" : "mask",
                  static_cast<long>(num));
    const ParsedObj *p = resolve_obj(job.resolver, num);
    // A mask that cannot be read stops the whole job, since its samples could still show the shape
    // of what the regions cover.
    if (p == nullptr || !pv_is(p->tree, p->root, PvKind::dict) || p->stream == nullptr) {
        set_error("%s cannot be read " INKVEIL_DASH " no output written", desc);
        return -1;
    }
    One o{&p->tree, p->root, false, p->stream, p->stream_len, role, desc};
    ImageInfo info;
    (void)new_num;
    int rc = redact_one(job, o, &info, out, {});
    if (rc > 0) out->num = num;
    return rc;
}

int redact_impl(const ImageRedactJob &job, ImageRedactResult *out) {
    // An image no region meets is not read at all: even one inkveil could
    // not decode is no reason to refuse then.
    {
        std::vector<CoverSpan> probe;
        if (job_spans(job, 1, 1, &probe) == 0) return 0;
    }
    // The masks are rewritten first, so that the image's dictionary can
    // name their new numbers.
    ImageInfo info;
    {
        // An unknown filter is redact_one's to judge (a wholly covered
        // image needs no decoding); the masks are read all the same.
        if (image_read(*job.tree, job.dict, job.is_inline, job.resolver, job.desc, &info) != 0 && !info.unknown_filter)
            return -1;
    }
    std::vector<std::pair<const char *, std::string>> set;
    if (info.smask_num > 0) {
        int rc = redact_mask(job, info.smask_num, Role::smask, job.smask_num_out, &out->smask);
        if (rc < 0) return -1;
        if (rc > 0 && job.smask_num_out > 0) set.push_back({"SMask", std::to_string(job.smask_num_out) + " 0 R"});
    }
    if (info.mask_num > 0) {
        int rc = redact_mask(job, info.mask_num, Role::mask, job.mask_num_out, &out->mask);
        if (rc < 0) return -1;
        if (rc > 0 && job.mask_num_out > 0) set.push_back({"Mask", std::to_string(job.mask_num_out) + " 0 R"});
    }
    One o{job.tree, job.dict, job.is_inline, job.data, job.len, Role::image, job.desc};
    return redact_one(job, o, &info, &out->image, std::move(set));
}

}  // namespace

// Reads one stored value without applying /Decode. Samples run from the high bit down and 16-bit
// ones have the high byte first. With one component of 2 bits, x = 5 starts at bit 10, which is
// byte 1 shifted right by 4. The position must lie inside the raster, as nothing is checked.
uint32_t sample_get(const Samples &s, int64_t x, int64_t y, int c) {
    const uint8_t *row = s.data + y * s.row_bytes;
    const int64_t i = x * s.ncomp + c;
    if (s.bpc == 8) return row[i];
    if (s.bpc == 16) return (static_cast<uint32_t>(row[2 * i]) << 8) | row[2 * i + 1];
    const int64_t bit = i * s.bpc;
    return (row[bit >> 3] >> (8 - s.bpc - (bit & 7))) & ((1u << s.bpc) - 1);
}

// Overwrites the covered samples in place with stored values, as fill_for_role gives them. A span
// covers lo up to but not including hi, and is clipped to the raster, so spans reaching outside it
// or empty ones do no harm.
void samples_blank(Samples *s, const std::vector<CoverSpan> &spans, const uint32_t values[kMaxComponents]) {
    const int nc = s->ncomp;
    const int bpc = s->bpc;
    for (const CoverSpan &sp : spans) {
        if (sp.y < 0 || sp.y >= s->height) continue;
        const int64_t lo = sp.lo < 0 ? 0 : sp.lo;
        const int64_t hi = sp.hi > s->width ? s->width : sp.hi;
        if (hi <= lo) continue;
        uint8_t *row = s->data + sp.y * s->row_bytes;
        if (bpc == 8) {
            uint8_t px[kMaxComponents];
            for (int c = 0; c < nc; c++) px[c] = static_cast<uint8_t>(values[c]);
            if (nc == 1) {
                std::memset(row + lo, px[0], static_cast<size_t>(hi - lo));
            } else {
                for (int64_t x = lo; x < hi; x++) std::memcpy(row + x * nc, px, static_cast<size_t>(nc));
            }
            continue;
        }
        if (bpc == 16) {
            for (int64_t x = lo; x < hi; x++)
                for (int c = 0; c < nc; c++) {
                    row[2 * (x * nc + c)] = static_cast<uint8_t>(values[c] >> 8);
                    row[2 * (x * nc + c) + 1] = static_cast<uint8_t>(values[c]);
                }
            continue;
        }
        // Below 8 bits several samples share a byte, so each one is cleared and set through a mask
        // to leave uncovered neighbours as they were. With one component of 4 bits, x = 3 starts
        // at bit 12: the low half of byte 1, shift 0.
        const uint32_t mask = (1u << bpc) - 1;
        for (int64_t x = lo; x < hi; x++)
            for (int c = 0; c < nc; c++) {
                const int64_t bit = (x * nc + c) * bpc;
                const int shift = static_cast<int>(8 - bpc - (bit & 7));
                uint8_t &byte = row[bit >> 3];
                byte = static_cast<uint8_t>((byte & ~(mask << shift)) | ((values[c] & mask) << shift));
            }
    }
}

// Exposes the fill of the image role alone; the mask roles stay internal.
void image_fill_values(const ImageInfo &info, const double rgb[3], int bpc, CsFamily data_family,
                       uint32_t out[kMaxComponents]) {
    fill_for_role(info, Role::image, rgb, bpc, data_family, out);
}

namespace {

// Checks one rewritten stream (the image or one of its masks) with the fill
// its role gives.
int check_one(const ImageRedactJob &job, const ImageRewrite &rw, bool is_inline, Role role) {
    if (!rw.changed) return 0;
    const std::string text = is_inline ? "<<" + rw.dict + " >>" : rw.dict;
    PvTree t;
    int root = pv_parse(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int64_t>(text.size()), 0, &t, nullptr);
    ImageInfo info;
    if (root < 0 || image_read(t, root, is_inline, job.resolver, job.desc, &info) != 0) {
        set_error("%s: the redacted image cannot be read back " INKVEIL_DASH " no output written", job.desc);
        return -1;
    }
    ImageBudget budget = *job.budget;
    budget.used = 0;
    budget.total = budget.per_image * 4;
    Samples s;
    const bool jpeg = !info.filters.empty() && info.filters.back().kind == FilterKind::dct;
    if (image_decode(info, rw.data.data, rw.data.length, &budget, job.desc, &s) != 0) return -1;
    uint32_t vals[kMaxComponents];
    fill_for_role(info, role, job.rgb, s.bpc, info.cs.family, vals);
    int64_t bad = 0, count = 0;
    double sum = 0;
    // Region by region, so that each one's spans are its rows in order: a
    // JPEG sample within kJpegCheckBand samples of the region's edge is held
    // to the mean only (its colour is upsampled from chroma samples outside).
    std::vector<CoverSpan> spans;
    for (int pl = 0; pl < place_count(job); pl++) {
        const ImagePlace place = place_at(job, pl);
        for (int reg = 0; reg < place.region_count; reg++) {
            spans.clear();
            cover_spans(place.ctm, s.width, s.height, &place.regions[reg], 1, &spans);
            const int64_t n = static_cast<int64_t>(spans.size());
            for (int64_t i = 0; i < n; i++) {
                const CoverSpan &sp = spans[static_cast<size_t>(i)];
                int64_t in_lo = sp.lo + kJpegCheckBand, in_hi = sp.hi - kJpegCheckBand;
                for (int64_t k = i - kJpegCheckBand; k <= i + kJpegCheckBand; k++) {
                    if (k < 0 || k >= n || spans[static_cast<size_t>(k)].y != sp.y + (k - i)) {
                        in_hi = in_lo;  // too near the first or last row
                        break;
                    }
                    in_lo = std::max(in_lo, spans[static_cast<size_t>(k)].lo + kJpegCheckBand);
                    in_hi = std::min(in_hi, spans[static_cast<size_t>(k)].hi - kJpegCheckBand);
                }
                if (!jpeg && s.bpc == 8) {
                    // The common depth, byte by byte: a huge image's check
                    // costs a pass over its covered bytes and no more.
                    const uint8_t *row = s.data + sp.y * s.row_bytes;
                    for (int64_t x = sp.lo; x < sp.hi; x++)
                        for (int c = 0; c < s.ncomp; c++) bad += row[x * s.ncomp + c] != vals[c];
                    count += (sp.hi - sp.lo) * s.ncomp;
                    continue;
                }
                for (int64_t x = sp.lo; x < sp.hi; x++)
                    for (int c = 0; c < s.ncomp; c++) {
                        const int64_t d = static_cast<int64_t>(sample_get(s, x, sp.y, c)) - vals[c];
                        const int64_t ad = d < 0 ? -d : d;
                        count++;
                        sum += static_cast<double>(ad);
                        if (!jpeg) {
                            if (ad != 0) bad++;
                        } else if (x >= in_lo && x < in_hi && ad > kJpegCheckTolerance) {
                            bad++;
                        }
                    }
            }
        }
    }
    if (jpeg && count > 0 && sum / static_cast<double>(count) > kJpegCheckMean) bad = bad > 0 ? bad : 1;
    if (bad > 0) {
        const long n = static_cast<long>(bad);
        if (role == Role::smask)
            set_error("%s: %ld samples of its soft mask under a region still hold other values after the redaction " INKVEIL_DASH " no output written",
                      job.desc, n);
        else if (role == Role::mask)
            set_error("%s: %ld samples of its mask under a region still hold other values after the redaction " INKVEIL_DASH " no output written",
                      job.desc, n);
        else
            set_error("%s: %ld samples under a region still hold other values after the redaction " INKVEIL_DASH " no output written", job.desc, n);
        return -1;
    }
    return 0;
}

// Masks pass false for is_inline whatever the image is, because their dictionaries were written
// with brackets as separate objects.
int check_impl(const ImageRedactJob &job, const ImageRedactResult &out) {
    if (check_one(job, out.image, job.is_inline, Role::image) != 0) return -1;
    if (check_one(job, out.smask, false, Role::smask) != 0) return -1;
    return check_one(job, out.mask, false, Role::mask);
}

}  // namespace

// Meant to run after image_redact with the same job, since regions, colour and places are taken
// from it again. Running out of memory becomes an ordinary -1 with a message.
int image_check(const ImageRedactJob &job, const ImageRedactResult &out) {
    try {
        return check_impl(job, out);
    } catch (const std::bad_alloc &) {
        set_error("out of memory checking %s", job.desc);
        return -1;
    }
}

// The masks are finished before the image, so on -1 the result may already hold a rewritten mask;
// the return value decides whether any of it may be used.
int image_redact(const ImageRedactJob &job, ImageRedactResult *out) {
    try {
        return redact_impl(job, out);
    } catch (const std::bad_alloc &) {
        set_error("out of memory redacting %s", job.desc);
        return -1;
    }
}

}  // namespace inkveil

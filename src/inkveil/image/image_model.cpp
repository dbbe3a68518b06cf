// Reading an image dictionary into an ImageInfo: the numbers, the colour
// space, the filter chain and the masks. Every value is checked here, once,
// so that the decoders and the redaction can trust the record.
#include "image/image_model.h"

#include <cmath>
#include <cstring>

#include "base/error.h"
#include "image/image_decode.h"

namespace inkveil {

namespace {

// Depth starts at 0 in image_read and grows by one for each nested space, so levels 0 to 4 are
// read. The limit is what ends a chain of spaces that leads back to itself, such as an /Alternate
// naming its own parent.
constexpr int kMaxColorSpaceDepth = 4;
// Room for 256 entries of the largest component count; a decoded palette stream is cut off here.
constexpr int64_t kMaxPaletteBytes = 256 * kMaxComponents;

// The first of two spellings of a key that the dictionary has: inline images
// use the short forms, XObjects the long ones, and some writers mix them.
int get2(const PvTree &t, int d, const char *full, const char *abbr, bool is_inline) {
    // The long spelling wins when both are present, and the short one is tried for inline images
    // alone. The result is below zero when neither is there.
    int n = pv_get(t, d, full);
    if (n < 0 && is_inline && abbr != nullptr) n = pv_get(t, d, abbr);
    return n;
}

// Follows a reference when there is one; a dangling one reads as absent.
int deref(Resolver *r, const PvTree **t, int n) {
    // The target may live in another tree, so *t is moved along with the index, and an index is
    // good only with the tree it came with. That is why callers keep a separate tree pointer for
    // each value. A negative index passes through, so a failed lookup can be handed in directly.
    if (n < 0) return -1;
    if (!resolve_ref(r, t, &n, nullptr)) return -1;
    return n;
}

// Loops over cs->ncomp, so the component count must be set before the call. The array holds a low
// and a high value for each component in turn.
void set_ranges(ColorSpaceInfo *cs, double lo, double hi) {
    for (int i = 0; i < cs->ncomp; i++) {
        cs->range[2 * i] = lo;
        cs->range[2 * i + 1] = hi;
    }
}

// CalGray and CalRGB are treated as their device counterparts; their dictionaries are not looked
// at. An unknown name leaves *out untouched, which lets colorspace_read go on to the resources.
int device_family(const std::string &name, ColorSpaceInfo *out) {
    if (name == "DeviceGray" || name == "G" || name == "CalGray") {
        out->family = CsFamily::gray;
        out->ncomp = 1;
    } else if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB") {
        out->family = CsFamily::rgb;
        out->ncomp = 3;
    } else if (name == "DeviceCMYK" || name == "CMYK") {
        out->family = CsFamily::cmyk;
        out->ncomp = 4;
    } else {
        return -1;
    }
    set_ranges(out, 0, 1);
    return 0;
}

// An ICC profile is not opened: its component count alone picks the device family, and counts
// other than 1, 3 and 4 are refused.
int family_of_n(int64_t n, ColorSpaceInfo *out) {
    if (n == 1) return device_family("DeviceGray", out);
    if (n == 3) return device_family("DeviceRGB", out);
    if (n == 4) return device_family("DeviceCMYK", out);
    return -1;
}

}  // namespace

int64_t image_row_bytes(int64_t width, int ncomp, int bpc) {
    // A depth of 0 is refused here; image_read stores that for a JPX image without
    // /BitsPerComponent.
    if (width <= 0 || ncomp <= 0 || bpc <= 0) return -1;
    // The bound is checked by division so that the product below cannot overflow. Ten samples of
    // three 1-bit components are 30 bits, which round up to 4 bytes.
    if (width > (INT64_C(1) << 40) / (ncomp * bpc)) return -1;
    int64_t bits = width * ncomp * bpc;
    return (bits + 7) / 8;
}

// Fills *out and returns 0, or returns -1, in which case *out may be partly written. A name is
// tried as a device space and then as a resource; an array is read by the family name at its head,
// with nested spaces read by calling this again.
int colorspace_read(const PvTree &t0, int n0, Resolver *r, int depth, ColorSpaceInfo *out) {
    if (depth > kMaxColorSpaceDepth) return -1;
    const PvTree *t = &t0;
    int n = deref(r, &t, n0);
    if (n < 0) return -1;
    if (pv_is(*t, n, PvKind::name)) {
        const std::string &name = t->nodes[n].bytes;
        // Device names are tried first, so a resource with the same name does not replace them.
        if (device_family(name, out) == 0) return 0;
        // A resource name (inline images): look it up in the resources.
        if (r->src.colorspace != nullptr) {
            const uint8_t *buf = nullptr;
            int64_t len = 0, pos = 0;
            if (r->src.colorspace(r->src.ctx, name.c_str(), &buf, &len, &pos)) {
                PvTree sub;
                int root = pv_parse(buf, len, pos, &sub, nullptr);
                if (root < 0) return -1;
                // The resource must name a real space, not another resource.
                ObjSource saved = r->src;
                // With the lookup switched off, a name inside the resource can no longer lead to a
                // further resource. The saved source is put back whether the nested read succeeds
                // or not, since the caller goes on using the resolver.
                r->src.colorspace = nullptr;
                int rc = colorspace_read(sub, root, r, depth + 1, out);
                r->src = saved;
                return rc;
            }
        }
        return -1;
    }
    if (!pv_is(*t, n, PvKind::array) || t->nodes[n].count < 1) return -1;
    const int head = pv_elem(*t, n, 0);
    if (!pv_is(*t, head, PvKind::name)) return -1;
    const std::string family = t->nodes[head].bytes;
    // An array holding just a name, such as [/DeviceRGB], means the same as the name itself.
    if (t->nodes[n].count == 1) return colorspace_read(*t, head, r, depth + 1, out);
    if (family == "CalGray" || family == "CalRGB") return device_family(family, out);
    if (family == "Lab") {
        out->family = CsFamily::lab;
        out->ncomp = 3;
        // These are the default limits of a and b. Each is replaced on its own, so an absent or
        // non-numeric entry keeps its default. /Range [-128 127 -128 127] gives 0, 100, -128, 127,
        // -128, 127, as L is fixed at 0 to 100.
        double rng[4] = {-100, 100, -100, 100};
        const PvTree *dt = t;
        int dict = deref(r, &dt, pv_elem(*t, n, 1));
        int range = deref(r, &dt, pv_get(*dt, dict, "Range"));
        for (int i = 0; i < 4; i++) {
            double v;
            if (pv_number(*dt, pv_elem(*dt, range, i), &v)) rng[i] = v;
        }
        out->range[0] = 0;
        out->range[1] = 100;
        for (int i = 0; i < 4; i++) out->range[2 + i] = rng[i];
        return 0;
    }
    if (family == "ICCBased") {
        const PvTree *st = t;
        int dict = deref(r, &st, pv_elem(*t, n, 1));
        int64_t nc = 0;
        const PvTree *nt = st;
        if (!pv_integer(*nt, deref(r, &nt, pv_get(*st, dict, "N")), &nc)) {
            // No usable /N: the alternate space says how many components.
            int alt = pv_get(*st, dict, "Alternate");
            if (alt >= 0) return colorspace_read(*st, alt, r, depth + 1, out);
            return -1;
        }
        // This also sets each component's range to 0 to 1, which the numbers in /Range then
        // replace one by one.
        if (family_of_n(nc, out) != 0) return -1;
        const PvTree *rt = st;
        int range = deref(r, &rt, pv_get(*st, dict, "Range"));
        for (int i = 0; i < 2 * out->ncomp; i++) {
            double v;
            if (pv_number(*rt, pv_elem(*rt, range, i), &v)) out->range[i] = v;
        }
        return 0;
    }
    // Separation has one component and DeviceN one for each name in its array. The alternate space
    // and tint transform are not read, because the sample layout depends on the count alone.
    if (family == "Separation" || family == "DeviceN") {
        int64_t nc = 1;
        if (family == "DeviceN") {
            const PvTree *at = t;
            int names = deref(r, &at, pv_elem(*t, n, 1));
            if (!pv_is(*at, names, PvKind::array)) return -1;
            nc = at->nodes[names].count;
            // The upper bound keeps the component count within the fixed arrays of ranges and
            // decode values.
            if (nc < 1 || nc > kMaxComponents) return -1;
        }
        out->family = family == "DeviceN" ? CsFamily::devicen : CsFamily::separation;
        out->ncomp = static_cast<int>(nc);
        set_ranges(out, 0, 1);
        return 0;
    }
    if (family == "Indexed" || family == "I") {
        // The four elements are the family, the base space, the highest index and the table.
        if (t->nodes[n].count < 4) return -1;
        // The base is read into a record of its own because *out describes the index, which is a
        // single component. An Indexed base is refused, so a palette entry is a colour and not
        // another index.
        ColorSpaceInfo base;
        if (colorspace_read(*t, pv_elem(*t, n, 1), r, depth + 1, &base) != 0) return -1;
        if (base.family == CsFamily::indexed) return -1;
        int64_t hival = 0;
        const PvTree *ht = t;
        if (!pv_integer(*ht, deref(r, &ht, pv_elem(*t, n, 2)), &hival)) return -1;
        if (hival < 0) return -1;
        // image_read refuses Indexed images of 16 bits, so no sample can reach an entry above 255.
        if (hival > 255) hival = 255;
        out->family = CsFamily::indexed;
        out->ncomp = 1;
        out->base_family = base.family;
        out->base_ncomp = base.ncomp;
        std::memcpy(out->base_range, base.range, sizeof(out->base_range));
        out->hival = static_cast<int>(hival);
        // A highest index of 15 over DeviceRGB needs 16 * 3 = 48 bytes. The table starts as zeros,
        // so entries the data does not reach read as 0, and palette_short records that this
        // happened.
        const int64_t want = (hival + 1) * base.ncomp;
        out->palette.assign(static_cast<size_t>(want), 0);
        const PvTree *pt = t;
        const ParsedObj *pobj = nullptr;
        int pal = pv_elem(*t, n, 3);
        if (!resolve_ref(r, &pt, &pal, &pobj)) return -1;
        int64_t have = 0;
        if (pv_is(*pt, pal, PvKind::string)) {
            const std::string &s = pt->nodes[pal].bytes;
            // Bytes beyond the last entry are ignored.
            have = static_cast<int64_t>(s.size()) < want ? static_cast<int64_t>(s.size()) : want;
            std::memcpy(out->palette.data(), s.data(), static_cast<size_t>(have));
        } else if (pv_is(*pt, pal, PvKind::dict) && pobj != nullptr && pobj->stream != nullptr) {
            // A palette stream: decoded through its own filters.
            ImageInfo pinfo;
            // The palette stream is not an inline image, so its filter keys are looked up by their
            // long names alone. Its chain is kept apart from the image's own.
            if (filters_read(*pt, pal, false, r, &pinfo.filters) != 0) return -1;
            GrowBuf buf;
            if (unfilter(pobj->stream, pobj->stream_len, pinfo.filters, pinfo.filters.size(),
                         kMaxPaletteBytes, &buf, "a palette") != 0)
                return -1;
            have = buf.length < want ? buf.length : want;
            if (have > 0) std::memcpy(out->palette.data(), buf.data, static_cast<size_t>(have));
        } else {
            return -1;
        }
        out->palette_short = have < want;
        out->range[0] = 0;
        out->range[1] = 0;  // set from the bit depth by image_read
        return 0;
    }
    if (family == "Pattern") return -1;
    // A longer array headed by a device name still reads as that device space; any other family is
    // refused.
    return device_family(family, out);
}

namespace {

// Globals hold symbol dictionaries a document's pages share: large, but
// far from this.
constexpr int64_t kMaxJbig2Globals = INT64_C(64) << 20;

// Declared ahead because this function and jbig2_globals_read call each other. The globals flag is
// false on the inner call, so a globals stream that itself names JBIG2 does not have its own
// globals followed, and the recursion stops after one level.
int filters_read_impl(const PvTree &t0, int d, bool is_inline, Resolver *r, bool globals, std::vector<FilterStep> *out);

// The globals are shared data in a stream of their own, which may be
// compressed with the general filters (never with another image codec).
void jbig2_globals_read(const PvTree &t0, int n, Resolver *r, FilterStep *s) {
    // No entry is not an error: the step keeps its null globals and is not marked bad.
    if (n < 0) return;
    const PvTree *t = &t0;
    const ParsedObj *obj = nullptr;
    std::vector<FilterStep> steps;
    // The step is marked bad up front and cleared at the very end, so each early return below
    // leaves the mark in place. image_decode reports it if the samples are needed.
    s->jbig2_globals_bad = true;
    if (!resolve_ref(r, &t, &n, &obj) || obj == nullptr || obj->stream == nullptr || !pv_is(*t, n, PvKind::dict)) return;
    if (filters_read_impl(*t, n, false, r, false, &steps) != 0) return;
    for (const FilterStep &g : steps)
        if (g.kind != FilterKind::ahx && g.kind != FilterKind::a85 && g.kind != FilterKind::flate &&
            g.kind != FilterKind::lzw && g.kind != FilterKind::rl)
            return;
    GrowBuf buf;
    if (steps.empty()) {
        buf_bytes(&buf, obj->stream, obj->stream_len);
    } else if (unfilter(obj->stream, obj->stream_len, steps, steps.size(), kMaxJbig2Globals, &buf, "the /JBIG2Globals stream") != 0) {
        // The failure is carried by the flag, so the message unfilter set must not linger and be
        // taken for the image's own error.
        clear_error();
        return;
    }
    // A non-empty stream with no buffer means that memory ran out or that the filters gave
    // nothing; both count as bad. An empty stream passes and yields an empty vector.
    if (buf.data == nullptr && obj->stream_len > 0) return;
    auto v = std::make_shared<std::vector<uint8_t>>(buf.data, buf.data + buf.length);
    s->jbig2_globals = std::move(v);
    s->jbig2_globals_bad = false;
}

// Gives one step per filter name, in the order they are to be undone. No /Filter, a null one or an
// empty array gives an empty list and success; a wrong type, a bad parameter or too many filters
// gives -1.
int filters_read_impl(const PvTree &t0, int d, bool is_inline, Resolver *r, bool globals, std::vector<FilterStep> *out) {
    out->clear();
    const PvTree *t = &t0;
    int f = deref(r, &t, get2(t0, d, "Filter", "F", is_inline));
    // The filters and their parameters may sit in different trees once references are followed, so
    // each has its own tree pointer.
    const PvTree *pt = &t0;
    int parms = deref(r, &pt, get2(t0, d, "DecodeParms", "DP", is_inline));
    if (f < 0) return 0;
    std::vector<int> names;
    if (pv_is(*t, f, PvKind::name)) {
        names.push_back(f);
    } else if (pv_is(*t, f, PvKind::array)) {
        if (t->nodes[f].count > kMaxImageFilters) return -1;
        for (int i = 0; i < t->nodes[f].count; i++) {
            // The elements are not dereferenced, so each has to be a name written directly in the
            // array.
            int e = pv_elem(*t, f, i);
            if (!pv_is(*t, e, PvKind::name)) return -1;
            names.push_back(e);
        }
    } else if (pv_is(*t, f, PvKind::null)) {
        return 0;
    } else {
        return -1;
    }
    for (size_t i = 0; i < names.size(); i++) {
        FilterStep s;
        const std::string &nm = t->nodes[names[i]].bytes;
        s.name = nm;
        if (nm == "ASCIIHexDecode" || nm == "AHx") s.kind = FilterKind::ahx;
        else if (nm == "ASCII85Decode" || nm == "A85") s.kind = FilterKind::a85;
        else if (nm == "FlateDecode" || nm == "Fl") s.kind = FilterKind::flate;
        else if (nm == "LZWDecode" || nm == "LZW") s.kind = FilterKind::lzw;
        else if (nm == "RunLengthDecode" || nm == "RL") s.kind = FilterKind::rl;
        else if (nm == "CCITTFaxDecode" || nm == "CCF") s.kind = FilterKind::ccitt;
        else if (nm == "DCTDecode" || nm == "DCT") s.kind = FilterKind::dct;
        else if (nm == "JPXDecode") s.kind = FilterKind::jpx;
        else if (nm == "JBIG2Decode") s.kind = FilterKind::jbig2;
        else s.kind = FilterKind::unsupported;
        // This filter's parameters: the dictionary itself, or its place in
        // an array of them.
        // A single dictionary with several filters is read for each of them
        // (writers put a predictor there for the Flate stage behind a text
        // encoding); each filter takes only the entries it knows.
        const PvTree *st = pt;
        int p = parms;
        // Parameters are matched to filters by position. For [/A85 /Fl] with [null << /Predictor
        // 15 >>], the first filter finds no dictionary and keeps its defaults, and the second gets
        // the predictor.
        if (pv_is(*pt, parms, PvKind::array)) p = deref(r, &st, pv_elem(*pt, parms, static_cast<int>(i)));
        if (pv_is(*st, p, PvKind::dict)) {
            // An absent key succeeds and leaves the default in *v; a value that is there but is
            // not an integer fails the whole chain.
            auto num = [&](const char *key, int64_t *v) {
                const PvTree *vt = st;
                int n = deref(r, &vt, pv_get(*st, p, key));
                if (n < 0) return true;
                return pv_integer(*vt, n, v);
            };
            // The same rule for booleans: absent keeps the default, and a value of another type is
            // an error.
            auto flag = [&](const char *key, bool *v) {
                const PvTree *vt = st;
                int n = deref(r, &vt, pv_get(*st, p, key));
                if (n < 0) return true;
                if (pv_is(*vt, n, PvKind::boolean)) {
                    *v = vt->nodes[n].num != 0;
                    return true;
                }
                return false;
            };
            bool ok = true;
            int64_t ec = 1, ct = -1;
            ok &= num("Predictor", &s.predictor);
            ok &= num("Colors", &s.colors);
            ok &= num("BitsPerComponent", &s.bpc);
            ok &= num("Columns", &s.columns);
            ok &= num("EarlyChange", &ec);
            if (s.kind == FilterKind::ccitt) {
                ok &= num("K", &s.ccitt.k);
                // The same /Columns entry was read above for the predictor; CCITT keeps its own
                // copy in its own record.
                ok &= num("Columns", &s.ccitt.columns);
                ok &= num("Rows", &s.ccitt.rows);
                ok &= flag("BlackIs1", &s.ccitt.black_is_1);
                ok &= flag("EncodedByteAlign", &s.ccitt.byte_align);
                ok &= flag("EndOfLine", &s.ccitt.end_of_line);
                ok &= flag("EndOfBlock", &s.ccitt.end_of_block);
            }
            ok &= num("ColorTransform", &ct);
            if (!ok) return -1;
            if (s.kind == FilterKind::jbig2 && globals) jbig2_globals_read(*st, pv_get(*st, p, "JBIG2Globals"), r, &s);
            s.early_change = ec != 0;
            // An absent or negative value becomes -1, zero stays 0, and any other value becomes 1.
            s.color_transform = ct < 0 ? -1 : ct != 0 ? 1 : 0;
        }
        // Checked for Flate and LZW alone, since a shared dictionary may put these entries beside
        // filters that ignore them. unfilter multiplies colors, bpc and columns to get a row's
        // length, so all three must be positive and bounded. Predictors 3 to 9 are refused.
        if (s.kind == FilterKind::flate || s.kind == FilterKind::lzw) {
            bool pred_ok = (s.predictor == 1 || s.predictor == 2 || (s.predictor >= 10 && s.predictor <= 15));
            bool bpc_ok = s.bpc == 1 || s.bpc == 2 || s.bpc == 4 || s.bpc == 8 || s.bpc == 16;
            if (!pred_ok || !bpc_ok || s.colors < 1 || s.colors > kMaxComponents || s.columns < 1 ||
                s.columns > kMaxImageSide)
                return -1;
        }
        if (s.kind == FilterKind::ccitt) {
            // /Rows may be 0, which image_decode reads as not given. The decoder's own limit on
            // columns is applied there as well.
            if (s.ccitt.columns < 1 || s.ccitt.columns > kMaxImageSide || s.ccitt.rows < 0 ||
                s.ccitt.rows > kMaxImageSide)
                return -1;
        }
        out->push_back(std::move(s));
    }
    return 0;
}

}  // namespace

// The entry point for outside callers, with JBIG2 globals read along with the chain.
int filters_read(const PvTree &t, int d, bool is_inline, Resolver *r, std::vector<FilterStep> *out) {
    return filters_read_impl(t, d, is_inline, r, true, out);
}

// Fills *out from the dictionary in steps that build on each other: the filters decide whether
// depth and colour space may be missing, the depth sets an Indexed range, and the colour space
// sets the default /Decode. Each failure sets a message naming desc and returns -1.
int image_read(const PvTree &t, int d, bool is_inline, Resolver *r, const char *desc,
               ImageInfo *out) {
    *out = ImageInfo();
    out->is_inline = is_inline;
    if (!pv_is(t, d, PvKind::dict)) {
        set_error("%s has no image dictionary " INKVEIL_DASH " no output written", desc);
        return -1;
    }
    if (filters_read(t, d, is_inline, r, &out->filters) != 0) {
        set_error("%s has a malformed /Filter or /DecodeParms entry " INKVEIL_DASH " no output written", desc);
        return -1;
    }
    // A filter inkveil does not know fails the image, but only once the rest
    // is read: an image wholly under a region is replaced without its data.
    std::string unknown;
    for (size_t i = 0; i < out->filters.size(); i++) {
        const FilterStep &s = out->filters[i];
        if (s.kind == FilterKind::unsupported) {
            // The first unknown name is the one kept for the message. An unknown filter that
            // follows a codec still fails at once, because the codec is then not last.
            if (unknown.empty()) unknown = s.name;
            continue;
        }
        bool terminal = s.kind == FilterKind::ccitt || s.kind == FilterKind::dct || s.kind == FilterKind::jpx ||
                        s.kind == FilterKind::jbig2;
        if (terminal && i + 1 != out->filters.size()) {
            set_error("%s applies /%s before another filter, which cannot be decoded " INKVEIL_DASH " no output written", desc,
                      s.name.c_str());
            return -1;
        }
    }
    // JPX data carries its own depth and colour space, so for such an image both entries may be
    // missing below.
    const bool jpx = !out->filters.empty() && out->filters.back().kind == FilterKind::jpx;

    // Returns false for a missing entry as well as for one that is not an integer; the callers
    // decide which of the values may be absent.
    auto integer = [&](const char *full, const char *abbr, int64_t *v) {
        const PvTree *vt = &t;
        int n = deref(r, &vt, get2(t, d, full, abbr, is_inline));
        return pv_integer(*vt, n, v);
    };
    int64_t w = 0, h = 0, bpc = 0;
    if (!integer("Width", "W", &w) || !integer("Height", "H", &h)) {
        set_error("%s has no valid /Width and /Height " INKVEIL_DASH " no output written", desc);
        return -1;
    }
    // Later code divides by the height and multiplies the sides, so both must be at least 1 and
    // bounded from here on.
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) {
        set_error("%s is %ld x %ld samples, more than inkveil will decode (at most %ld a side) " INKVEIL_DASH " no output written",
                  desc, static_cast<long>(w), static_cast<long>(h),
                  static_cast<long>(kMaxImageSide));
        return -1;
    }
    out->width = w;
    out->height = h;

    {
        const PvTree *vt = &t;
        int im = deref(r, &vt, get2(t, d, "ImageMask", "IM", is_inline));
        // Anything but a boolean true, such as a number, counts as not a mask.
        out->image_mask = pv_is(*vt, im, PvKind::boolean) && vt->nodes[im].num != 0;
    }
    bool have_bpc = integer("BitsPerComponent", "BPC", &bpc);
    // A mask may leave its depth out, and it is then taken as 1; a stated depth has to agree.
    if (out->image_mask) {
        if (have_bpc && bpc != 1) {
            set_error("%s is an image mask with %ld bits per component (must be 1) " INKVEIL_DASH " no output written", desc,
                      static_cast<long>(bpc));
            return -1;
        }
        bpc = 1;
    } else if (!have_bpc) {
        if (!jpx) {
            set_error("%s has no valid /BitsPerComponent " INKVEIL_DASH " no output written", desc);
            return -1;
        }
        // Zero stands for a depth that the JPX data will supply.
        bpc = 0;
    }
    if (bpc != 0 && bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
        set_error("%s has %ld bits per component (1, 2, 4, 8 or 16 can be read) " INKVEIL_DASH " no output written", desc,
                  static_cast<long>(bpc));
        return -1;
    }
    out->bpc = static_cast<int>(bpc);

    // A mask has no colour: any /ColorSpace entry is passed over, and its single component runs
    // from 0 to 1.
    if (out->image_mask) {
        out->cs.family = CsFamily::mask;
        out->cs.ncomp = 1;
        out->cs.range[0] = 0;
        out->cs.range[1] = 1;
    } else {
        int cs = get2(t, d, "ColorSpace", "CS", is_inline);
        if (cs < 0) {
            if (!jpx) {
                set_error("%s has no /ColorSpace " INKVEIL_DASH " no output written", desc);
                return -1;
            }
            out->cs.from_data = true;
        } else if (colorspace_read(t, cs, r, 0, &out->cs) != 0) {
            set_error("%s has a colour space inkveil cannot read " INKVEIL_DASH " no output written", desc);
            return -1;
        }
        if (out->cs.family == CsFamily::indexed) {
            // A palette has at most 256 entries, which rules out 16 bits. A depth of 0 is refused
            // too, because the index range below is worked out from it.
            if (bpc == 0 || bpc == 16) {
                set_error("%s is Indexed with %d bits per component " INKVEIL_DASH " no output written", desc, out->bpc);
                return -1;
            }
            // With 4 bits the range is 0 to 15, so the default /Decode maps each sample value to
            // the palette index of the same number.
            out->cs.range[1] = static_cast<double>((1 << bpc) - 1);
        }
    }

    // /Decode: two numbers per component, or the colour space's default.
    const int nc = out->cs.ncomp;
    // The default goes in first, so a /Decode that is too short or holds something other than
    // numbers is ignored instead of failing the image.
    std::memcpy(out->decode, out->cs.range, sizeof(out->decode));
    {
        const PvTree *vt = &t;
        int dec = deref(r, &vt, get2(t, d, "Decode", "D", is_inline));
        if (pv_is(*vt, dec, PvKind::array) && vt->nodes[dec].count >= 2 * nc) {
            // The numbers are collected here first, so a bad one halfway through leaves the
            // default whole. [1 0] on a mask replaces 0, 1 with 1, 0; numbers beyond two per
            // component are not read.
            double v[2 * kMaxComponents];
            bool ok = true;
            for (int i = 0; i < 2 * nc && ok; i++) ok = pv_number(*vt, pv_elem(*vt, dec, i), &v[i]);
            if (ok) {
                std::memcpy(out->decode, v, sizeof(double) * static_cast<size_t>(2 * nc));
                out->has_decode = true;
            }
        }
    }

    // Soft masks and masks are recorded by object number, without being read here. For inline
    // images these entries are skipped.
    if (!is_inline) {
        int sm = pv_get(t, d, "SMask");
        if (pv_is(t, sm, PvKind::ref)) out->smask_num = t.nodes[sm].num;
        int mk = pv_get(t, d, "Mask");
        if (pv_is(t, mk, PvKind::ref)) {
            const PvTree *mt = &t;
            int m = mk;
            const ParsedObj *mo = nullptr;
            // A reference may lead to a colour key array as well as to a mask image, so it is
            // followed to tell them apart. One that cannot be resolved is recorded as a mask
            // image.
            if (resolve_ref(r, &mt, &m, &mo) && pv_is(*mt, m, PvKind::array)) out->mask_color_key = true;
            else out->mask_num = t.nodes[mk].num;
        } else if (pv_is(t, mk, PvKind::array)) {
            out->mask_color_key = true;
        }
        int64_t sid = 0;
        const PvTree *vt = &t;
        if (pv_integer(*vt, deref(r, &vt, pv_get(t, d, "SMaskInData")), &sid)) out->smask_in_data = sid;
        out->has_matte = pv_get(t, d, "Matte") >= 0;
    }
    if (!unknown.empty()) {
        set_error("%s uses /%s, which inkveil cannot redact \xE2\x80\x94 no output written", desc, unknown.c_str());
        // The flag sets this failure apart from the others: every other field is already filled
        // in, so a caller that does not need the samples can still use the record.
        out->unknown_filter = true;
        return -1;
    }
    return 0;
}

}  // namespace inkveil

// Form XObjects and annotation appearances over small generated files: which
// streams a page reaches (resources inherited up the tree, nested forms,
// annotation appearances), which of them are marked and rewritten, what the
// overrides slots end up holding, and the reference walks on odd input.
#include "content/forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"
#include "support/testutil.h"

namespace {

using namespace inkveil;
using testutil::Obj;
using testutil::stream_body;

const std::string kSecret = "BT /F1 12 Tf 100 700 Td (Secret) Tj ET";
// No /Font resource: the default font, half an em a glyph.
const std::string kBlanked = "BT /F1 12 Tf 100 700 Td [-3000] TJ ET";
const std::string kCover = "\nq\n0.0000 0.0000 0.0000 rg\n99.00 696.00 38.00 15.80 re f\nQ\n";

std::string form(const std::string &content, const std::string &extra = "", bool compress = false) {
    std::string dict = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + extra;
    if (compress) return stream_body(dict + " /Filter /FlateDecode", testutil::zlib_compress(content));
    return stream_body(dict, content);
}

// Catalog 1, page tree 2 and page 3 (with the given extra entries), then the
// caller's objects.
std::vector<Obj> doc_with(const std::string &page_extra, std::vector<Obj> more,
                          const std::string &tree_extra = "") {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + tree_extra + " >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_extra + " >>"},
    };
    objs.insert(objs.end(), more.begin(), more.end());
    return objs;
}

struct Pass {
    int rc = 0;
    FormResult res{0, 0};
    std::vector<uint8_t> map;
    std::vector<bool> stored;           // slot has data
    std::vector<std::string> override;  // slot contents
    std::string err;

    bool marked(int64_t n) const { return map.at(static_cast<size_t>(n)) != 0; }
};

// Loads the document and runs the form pass for its first page.
Pass run_forms(const std::vector<Obj> &objs, const char *search = "secret",
              bool with_overrides = true, const Region *regions = nullptr, int region_count = 0) {
    testutil::TempFile file(testutil::build_pdf(objs, "/Root 1 0 R"));
    Document doc;
    Pass r;
    EXPECT_EQ(doc_load(file.path(), &doc), 0) << g_err;
    if (doc.page_count < 1) return r;
    size_t slots = static_cast<size_t>(doc.highest_obj) + 64;
    r.map.assign(slots, 0);
    std::vector<GrowBuf> overrides(slots);
    const ObjectEntry *page = doc_find(&doc, doc.pages[0].num);
    clear_error();
    SearchText st;
    if (search != nullptr) {
        EXPECT_EQ(search_prepare(search, &st), 0);
    }
    TextCache cache;
    RedactContext ctx;
    ctx.doc = &doc;
    ctx.cache = &cache;
    ctx.search = search != nullptr ? &st : nullptr;
    ctx.regions = regions;
    ctx.region_count = region_count;
    FormUses uses;
    if (region_count > 0) {
        EXPECT_EQ(form_uses_add_page(ctx, &uses, page, 1, {}), 1);
    }
    r.rc = redact_page_forms(ctx, page, 1, r.map.data(), with_overrides ? overrides.data() : nullptr,
                             &uses, &r.res);
    r.err = g_err;
    for (GrowBuf &b : overrides) {
        r.stored.push_back(b.data != nullptr);
        r.override.emplace_back(b.data ? reinterpret_cast<char *>(b.data) : "",
                                b.data ? static_cast<size_t>(b.length) : 0);
    }
    return r;
}

}  // namespace

TEST(Forms, ImageAndFormBothMarkedOnlyFormRewritten) {
    // The image holds text-like bytes to show that it is never decoded or
    // rewritten; the form is compressed, so its slot holds decoded bytes.
    for (bool compress : {false, true}) {
        Pass r = run_forms(doc_with(
            "/Resources << /XObject << /Im1 5 0 R /Fm1 6 0 R >> >>",
            {{5, stream_body("/Type /XObject /Subtype /Image /Width 1 /Height 1", kSecret)},
             {6, form(kSecret + " " + kSecret, "", compress)}}));
        SCOPED_TRACE(compress);
        EXPECT_EQ(r.rc, 1);
        EXPECT_TRUE(r.marked(5));
        EXPECT_TRUE(r.marked(6));
        EXPECT_FALSE(r.stored[5]);
        ASSERT_TRUE(r.stored[6]);
        EXPECT_EQ(r.override[6], kBlanked + " " + kBlanked +
                                     "\nq\n0.0000 0.0000 0.0000 rg\n99.00 696.00 38.00 15.80 re "
                                     "f\n99.00 696.00 38.00 15.80 re f\nQ\n");
        EXPECT_EQ(r.res.changed, 1);
        EXPECT_EQ(r.res.matches, 2);
    }

    // Without overrides the form is still searched and counted.
    Pass none = run_forms(doc_with("/Resources << /XObject << /Fm1 6 0 R >> >>", {{6, form(kSecret)}}),
                         "secret", false);
    EXPECT_EQ(none.rc, 1);
    EXPECT_EQ(none.res.matches, 1);
    EXPECT_EQ(none.res.changed, 1);

    // A form without the text is counted as 0 and not stored.
    Pass clean = run_forms(doc_with("/Resources << /XObject << /Fm1 6 0 R >> >>", {{6, form(kSecret)}}),
                          "public");
    EXPECT_TRUE(clean.marked(6));
    EXPECT_FALSE(clean.stored[6]);
    EXPECT_EQ(clean.res.changed, 0);
    EXPECT_EQ(clean.res.matches, 0);
}

TEST(Forms, OverrideSlotReleasesEarlierBuffer) {
    testutil::TempFile file(testutil::build_pdf(
        doc_with("/Resources << /XObject << /Fm1 6 0 R >> >>", {{6, form(kSecret)}}), "/Root 1 0 R"));
    Document doc;
    ASSERT_EQ(doc_load(file.path(), &doc), 0);
    std::vector<uint8_t> map(static_cast<size_t>(doc.highest_obj) + 64, 0);
    std::vector<GrowBuf> overrides(map.size());
    buf_str(&overrides[6], "stale bytes");  // must not leak nor survive
    FormResult res{0, 0};
    SearchText st;
    ASSERT_EQ(search_prepare("secret", &st), 0);
    TextCache cache;
    RedactContext ctx;
    ctx.doc = &doc;
    ctx.cache = &cache;
    ctx.search = &st;
    ASSERT_EQ(redact_page_forms(ctx, doc_find(&doc, 3), 1, map.data(), overrides.data(), nullptr, &res), 1);
    ASSERT_NE(overrides[6].data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(overrides[6].data),
                          static_cast<size_t>(overrides[6].length)),
              kBlanked + kCover);
}

// Where the resources come from: the page, its parent node, a referenced
// resource dictionary, a referenced XObject dictionary, or an ancestor too
// far up the tree.
TEST(Forms, ResourceLookup) {
    const std::vector<Obj> form6 = {{6, form(kSecret)}};
    struct Case {
        const char *name;
        std::string page_extra;
        std::string tree_extra;
        std::vector<Obj> more;
        int64_t matches;
    } cases[] = {
        {"on parent node", "", "/Resources << /XObject << /Fm1 6 0 R >> >>", form6, 1},
        {"page wins over parent", "/Resources << >>", "/Resources << /XObject << /Fm1 6 0 R >> >>",
         form6, 0},
        {"referenced resources", "/Resources 7 0 R",
         "",
         {{6, form(kSecret)}, {7, "<< /XObject << /Fm1 6 0 R >> >>"}},
         1},
        {"referenced XObject dict", "/Resources << /XObject 7 0 R >>",
         "",
         {{6, form(kSecret)}, {7, "<< /Fm1 6 0 R >>"}},
         1},
        {"missing resource object", "/Resources 70 0 R", "", form6, 0},
        {"overlong number skipped", "/Resources << /XObject << /A 99999999999999999999999 0 R /Fm1 6 0 R >> >>",
         "", form6, 1},
        {"nested dict searched too", "/Resources << /XObject << /A << /B 6 0 R >> >> >>", "", form6, 1},
        // A name cut short by a NUL leaves a bare word; its digit is no
        // object number, and the reference after it still counts.
        {"bare word before a reference", std::string("/Resources << /XObject << /\0Fm2 6 0 R >> >>", 43),
         "", form6, 1},
        // A sign is stepped over alone: the number after it still reads.
        {"sign before a reference", "/Resources << /XObject << /Fm1 -6 0 R >> >>", "", form6, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pass r = run_forms(doc_with(c.page_extra, c.more, c.tree_extra));
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.res.matches, c.matches);
    }
}

TEST(Forms, ResourcesInheritedThroughAtMost63Ancestors) {
    // Page 3's /Parent chain runs 100, 101, ...; the resources sit on the
    // ancestor at the given height (1 = the direct parent).
    for (int height : {1, 63, 64}) {
        std::vector<Obj> more = {{6, form(kSecret)}};
        for (int i = 0; i < 70; i++) {
            std::string dict = "<< /Type /Pages /Parent " + std::to_string(101 + i) + " 0 R";
            if (i + 1 == height) dict += " /Resources << /XObject << /Fm1 6 0 R >> >>";
            more.push_back({100 + i, dict + " >>"});
        }
        std::vector<Obj> objs = doc_with("", more);
        objs[2].body = "<< /Type /Page /Parent 100 0 R >>";
        Pass r = run_forms(objs);
        SCOPED_TRACE(height);
        EXPECT_EQ(r.res.matches, height < 64 ? 1 : 0);
    }
}

TEST(Forms, NestedFormsAreWalkedToAnyDepth) {
    // Forms 10..2009 each use the next one; the page uses form 10. The walk
    // keeps a work list, so the depth costs no stack.
    std::vector<Obj> more;
    for (int n = 10; n < 2010; n++)
        more.push_back({n, form(kSecret, "/Resources << /XObject << /Fx " + std::to_string(n + 1) +
                                             " 0 R >> >>")});
    Pass r = run_forms(doc_with("/Resources << /XObject << /Fx 10 0 R >> >>", more));
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.res.matches, 2000);
    for (int n = 10; n < 2010; n++) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(r.marked(n));
        EXPECT_TRUE(r.stored[static_cast<size_t>(n)]);
    }
}

TEST(Forms, SoftMaskGroupsAndType3GlyphProceduresAreContent) {
    const std::string t3 =
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 8 0 R >> "
        "/Resources << /XObject << /Fg 9 0 R >> >> >>";
    struct Case {
        const char *name;
        std::string resources;
        std::vector<Obj> more;
        int64_t matches;
    } cases[] = {
        {"soft mask inline", "/ExtGState << /G0 << /SMask << /S /Luminosity /G 6 0 R >> >> >>",
         {{6, form(kSecret)}}, 1},
        {"graphics state object", "/ExtGState << /G0 7 0 R >>",
         {{6, form(kSecret)}, {7, "<< /Type /ExtGState /SMask 10 0 R >>"}, {10, "<< /G 6 0 R >>"}}, 1},
        {"Type3 glyph and the font's own form", "/Font << /T3 5 0 R >>",
         {{5, t3}, {8, stream_body("", "1000 0 d0 " + kSecret)}, {9, form(kSecret)}}, 2},
        // Categories are the resource dictionary's own keys: an ExtGState's
        // /Font, or /Pattern as a colour space, written first, names none.
        {"Type3 glyph after an ExtGState's /Font", "/ExtGState << /G0 << /Font [12 0 R 10] >> >> /Font << /T3 5 0 R >>",
         {{5, t3}, {8, stream_body("", "1000 0 d0 " + kSecret)}, {9, form(kSecret)}}, 2},
        {"pattern after a /Pattern colour space", "/ColorSpace << /P0 [/Pattern /DeviceRGB] >> /Pattern << /P1 6 0 R >>",
         {{6, form(kSecret, "/PatternType 1 /PaintType 1 /TilingType 1 /XStep 10 /YStep 10")}}, 1},
        {"a Type1 font has no content", "/Font << /F1 5 0 R >>",
         {{5, "<< /Type /Font /Subtype /Type1 /CharProcs << /a 8 0 R >> >>"},
          {8, stream_body("", kSecret)}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pass r = run_forms(doc_with("/Resources << " + c.resources + " >>", c.more));
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.res.matches, c.matches);
    }
    // A glyph procedure gets no cover: it is drawn in glyph space.
    Pass r = run_forms(doc_with("/Resources << /Font << /T3 5 0 R >> >>",
                                {{5, t3}, {8, stream_body("", kSecret)}}));
    EXPECT_EQ(r.override[8], kBlanked);
}

TEST(Forms, SelfReferencingFormProcessedOnce) {
    Pass r = run_forms(doc_with("/Resources << /XObject << /Fm1 6 0 R /Fm2 6 0 R >> >>",
                               {{6, form(kSecret, "/Resources << /XObject << /Me 6 0 R >> >>")}}));
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.res.matches, 1);
    EXPECT_EQ(r.override[6], kBlanked + kCover);
}

// Annotation appearances: each row is the page's /Annots value, and whether
// stream 12 (which holds the text) is reached.
TEST(Forms, AnnotationAppearances) {
    const Obj stream12{12, form(kSecret)};
    const Obj stream13{13, form(kSecret)};
    const Obj inline_ap{7, "<< /Type /Annot /Subtype /Widget /AP << /N 12 0 R >> >>"};
    const Obj ref_ap{8, "<< /Type /Annot /Subtype /Widget /AP 15 0 R >>"};
    const Obj ap15{15, "<< /N 12 0 R >>"};
    struct Case {
        const char *name;
        std::string annots;
        std::vector<Obj> more;
        int64_t matches;
        bool marked12;
    } cases[] = {
        {"inline", "/Annots [7 0 R]", {inline_ap, stream12}, 1, true},
        {"referenced", "/Annots [8 0 R]", {ref_ap, ap15, stream12}, 1, true},
        {"both reach 12 once", "/Annots [7 0 R 8 0 R]", {inline_ap, ref_ap, ap15, stream12}, 1, true},
        {"array object", "/Annots 20 0 R", {{20, "[7 0 R]"}, inline_ap, stream12}, 1, true},
        {"array object, no R", "/Annots 20 0", {{20, "[7 0 R]"}, inline_ap, stream12}, 0, false},
        {"appearance states",
         "/Annots [7 0 R]",
         {{7, "<< /Type /Annot /AP << /N << /On 12 0 R /Off 13 0 R >> >> >>"}, stream12, stream13},
         2,
         true},
        {"referenced states",
         "/Annots [8 0 R]",
         {ref_ap, {15, "<< /N << /On 12 0 R >> >>"}, stream12},
         1,
         true},
        {"states in an object of their own",
         "/Annots [7 0 R]",
         {{7, "<< /AP << /D 15 0 R >> >>"}, {15, "<< /On 12 0 R >>"}, stream12},
         1,
         true},
        {"no R after /N", "/Annots [7 0 R]", {{7, "<< /AP << /N 12 0 >> >>"}, stream12}, 0, false},
        {"down appearance only", "/Annots [7 0 R]", {{7, "<< /AP << /D 12 0 R >> >>"}, stream12}, 1, true},
        {"rollover appearance", "/Annots [7 0 R]", {{7, "<< /AP << /R 12 0 R >> >>"}, stream12}, 1, true},
        {"a widget's icon", "/Annots [7 0 R]", {{7, "<< /MK << /I 12 0 R >> >>"}, stream12}, 1, true},
        {"no /Subtype /Form is still an appearance",
         "/Annots [7 0 R]",
         {inline_ap, {12, stream_body("/Type /XObject", kSecret)}},
         1,
         true},
        {"overlong number then ref", "/Annots [99999999999999999999999 0 R 7 0 R]", {inline_ap, stream12}, 1, true},
        {"missing annotation", "/Annots [9 0 R 7 0 R]", {inline_ap, stream12}, 1, true},
        {"bare word before the reference", "/Annots [x9 7 0 R]", {inline_ap, stream12}, 1, true},
        {"sign before the reference", "/Annots [-7 0 R]", {inline_ap, stream12}, 1, true},
        // The output drops every annotation but a widget: its appearances
        // are not read, and one that cannot be decoded fails nothing.
        {"a dropped annotation",
         "/Annots [7 0 R]",
         {{7, "<< /Type /Annot /Subtype /Stamp /AP << /N 12 0 R >> >>"},
          {12, stream_body("/Subtype /Form /Filter /FlateDecode", "broken")}},
         0,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pass r = run_forms(doc_with(c.annots, c.more));
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.res.matches, c.matches);
        EXPECT_EQ(r.marked(12), c.marked12);
        EXPECT_EQ(r.stored[12], c.matches > 0);
    }
}

TEST(Forms, EveryAnnotationIsExamined) {
    // 300 annotations; only the one at the given index has an appearance.
    for (int with_ap : {255, 299}) {
        std::vector<Obj> more = {{12, form(kSecret)}};
        std::string annots = "/Annots [";
        for (int i = 0; i < 300; i++) {
            more.push_back({100 + i, i == with_ap ? "<< /Type /Annot /AP << /N 12 0 R >> >>"
                                                  : "<< /Type /Annot >>"});
            annots += std::to_string(100 + i) + " 0 R ";
        }
        Pass r = run_forms(doc_with(annots + "]", more));
        SCOPED_TRACE(with_ap);
        EXPECT_EQ(r.res.matches, 1);
    }

    // The sanitiser asks for more and gets every reference; past the
    // capacity references are dropped.
    std::vector<Obj> more;
    std::string annots = "/Annots [";
    for (int i = 0; i < 300; i++) annots += std::to_string(100 + i) + " 0 R ";
    testutil::TempFile file(testutil::build_pdf(doc_with(annots + "]", more), "/Root 1 0 R"));
    Document doc;
    ASSERT_EQ(doc_load(file.path(), &doc), 0);
    std::vector<int64_t> out(8192, 0);
    EXPECT_EQ(collect_refs_in_array(&doc, doc_find(&doc, 3), out.data(), 8192), 300);
    EXPECT_EQ(out[299], 399);
    EXPECT_EQ(collect_refs_in_array(&doc, doc_find(&doc, 3), out.data(), 2), 2);
}

// A region is painted by the page only; a form is tested at the places it
// is drawn (here: none, it is only listed) and left alone.
TEST(Forms, RegionsNeverPaintedIntoForms) {
    const std::vector<Obj> objs =
        doc_with("/Resources << /XObject << /Fm1 6 0 R >> >>", {{6, form("0 0 m " + kSecret)}});
    Region on_page1{1, 90, 690, 100, 30};
    Pass r = run_forms(objs, nullptr, true, &on_page1, 1);
    EXPECT_EQ(r.rc, 1);
    EXPECT_FALSE(r.stored[6]);
    EXPECT_EQ(r.res.changed, 0);
}

TEST(Forms, UndecodableFormStopsWithMessage) {
    // Forms listed earlier are rewritten before the bad one stops the pass;
    // later ones are not reached.
    Pass bad = run_forms(doc_with(
        "/Resources << /XObject << /Fm1 5 0 R /Fm2 6 0 R /Fm3 7 0 R >> >>",
        {{5, form(kSecret)},
         {6, stream_body("/Subtype /Form /Filter /FlateDecode", "not zlib data")},
         {7, form(kSecret)}}));
    EXPECT_EQ(bad.rc, -1);
    EXPECT_EQ(bad.err, "the Form XObject stream (object 6) on page 1 could not be decompressed (/FlateDecode) "
                       "\xE2\x80\x94 the text was not redacted");
    EXPECT_TRUE(bad.stored[5]);
    EXPECT_FALSE(bad.marked(7));
}

// Allocation-failure injection: the library's allocations fail in turn, the
// first, the second, the third... of one operation, until the operation no
// longer reaches the failing one. Each time the operation must either fail
// cleanly (its failure value, a message, no output file) or, where running
// short was something it could do without, succeed with exactly the result
// it gives when memory is plentiful. Nothing may crash, and the sanitizer
// build checks that nothing leaks on any of these paths.
//
// The test program is linked with --wrap=malloc --wrap=realloc, so every
// malloc and realloc call from the statically linked library passes through
// here; operator new is replaced too, which reaches the standard containers
// the library uses. Only allocations made while an operation runs count.
//
// The fixtures between them reach every allocation site: the file image,
// the object table and its index, object streams, every filter stage, the
// page list, glyph runs and cover rectangles past their first blocks,
// content buffers past 64 KiB, forms and appearances, the sanitiser's walk
// stack and dictionary copies, the writer's tables and range lists, and the
// verification's parenthesis stack. With the environment variable
// INKVEIL_ALLOC_SITES set to a path, the offsets of the call sites reached
// are written there, for addr2line.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/parallel.h"
#include "image/image_redact.h"
#include "inkveil.h"
#include "pdf/document.h"
#include "pdf/loader.h"
#include "support/testutil.h"
#include "text/font.h"

extern "C" {
void *__real_malloc(size_t n);
void *__real_realloc(void *p, size_t n);
void *__wrap_malloc(size_t n);
void *__wrap_realloc(void *p, size_t n);
}

namespace {

// Atomic, since the library reads long documents on helper threads too.
std::atomic<long> g_countdown{-1};  // allocations left before the failing one; -1 = never fail
std::atomic<bool> g_armed{false};   // an operation under test is running
std::atomic_flag g_sites_lock = ATOMIC_FLAG_INIT;

// Distinct call sites seen while armed (a fixed table: recording must not
// allocate).
constexpr int kMaxSites = 4096;
void *g_sites[kMaxSites];
int g_site_count = 0;

void note_site(void *ra) {
    while (g_sites_lock.test_and_set(std::memory_order_acquire)) {
    }
    bool seen = false;
    for (int i = 0; i < g_site_count && !seen; i++) seen = g_sites[i] == ra;
    if (!seen && g_site_count < kMaxSites) g_sites[g_site_count++] = ra;
    g_sites_lock.clear(std::memory_order_release);
}

bool should_fail(void *ra) {
    if (!g_armed.load()) return false;
    note_site(ra);
    if (g_countdown.load() < 0) return false;
    return g_countdown.fetch_sub(1) == 0;
}

void *new_impl(size_t n, void *ra) {
    if (should_fail(ra)) throw std::bad_alloc();
    void *p = __real_malloc(n ? n : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

extern "C" void *__wrap_malloc(size_t n) {
    return should_fail(__builtin_return_address(0)) ? nullptr : __real_malloc(n);
}
extern "C" void *__wrap_realloc(void *p, size_t n) {
    return should_fail(__builtin_return_address(0)) ? nullptr : __real_realloc(p, n);
}

void *operator new(size_t n) { return new_impl(n, __builtin_return_address(0)); }
void *operator new[](size_t n) { return new_impl(n, __builtin_return_address(0)); }
// The nothrow forms too (the font cache allocates its table with one), so
// that they fail in turn and pair with the deletes below.
void *operator new(size_t n, const std::nothrow_t &) noexcept {
    return should_fail(__builtin_return_address(0)) ? nullptr : __real_malloc(n ? n : 1);
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept {
    return should_fail(__builtin_return_address(0)) ? nullptr : __real_malloc(n ? n : 1);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

namespace {

using testutil::Obj;
using testutil::stream_body;

// Pages, a form, an annotation with an appearance, metadata, bookmarks and
// a form field: every phase of a redaction allocates.
std::string every_phase_pdf() {
    std::string page = "BT /Helvetica 12 Tf 72 700 Td (a secret here) Tj ET /Fm1 Do";
    return testutil::build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /Metadata 11 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /Fm1 5 0 R >> >>"
                " /Annots [6 0 R 7 0 R] >>"},
            {4, stream_body("/Filter /FlateDecode", testutil::zlib_compress(page))},
            {5, stream_body("/Type /XObject /Subtype /Form", "BT (form secret) Tj ET")},
            {6, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"},
            {7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /V (secret value) /AP << /N 8 0 R >> >>"},
            {8, stream_body("/Subtype /Form", "BT (secret) Tj ET")},
            {9, "<< /Type /Outlines /First 10 0 R >>"},
            {10, "<< /Title (secret chapter) /Parent 9 0 R >>"},
            {11, stream_body("/Type /Metadata", "secret xmp")},
        },
        "/Root 1 0 R");
}

// The growth paths: an object stream holding the catalog and page tree, more
// than 128 objects, three pages (the page list grows past its first block
// only with many pages, so a long tree of them), a content stream past
// 64 KiB with a glyph run of more than 64 glyphs and more than 16 matches, a
// chain of three filters, a pattern and nested forms, 300 annotations, an
// outline long enough to grow the sanitiser's walk stack, a name tree with
// an embedded file, an information dictionary, and strings nested deeper
// than the verification's first stack block.
std::string growth_pdf() {
    std::vector<Obj> objs;
    // Object stream 4 holds objects 1 (catalog) and 2 (page tree).
    std::string m1 = "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R /Names 15 0 R >>";
    std::string m2 = "<< /Type /Pages /Kids [";
    const int kPages = 40;
    for (int p = 0; p < kPages; p++) m2 += std::to_string(1000 + p) + " 0 R ";
    m2 += "] /Count " + std::to_string(kPages) + " >>";
    std::string head = "1 0 2 " + std::to_string(m1.size() + 1) + " ";
    std::string objstm = head + m1 + " " + m2;
    objs.push_back({4, stream_body("/Type /ObjStm /N 2 /First " + std::to_string(head.size()) +
                                       " /Filter /FlateDecode",
                                   testutil::zlib_compress(objstm))});

    std::string big = "BT /Helvetica 10 Tf 20 700 Td (";
    for (int i = 0; i < 40; i++) big += "secret ";
    big += ") Tj ET\n";
    // Line art of varied numbers fills the buffer past 64 KiB without
    // compressing better than the FlateDecode room allows.
    for (uint32_t v = 12345; big.size() < 70000;) {
        v = v * 1103515245u + 12345u;
        big += std::to_string(v % 612) + " " + std::to_string((v >> 10) % 792) + " m " +
               std::to_string((v >> 5) % 612) + " " + std::to_string((v >> 15) % 792) + " l S\n";
    }
    big += "/P1 scn /Fm1 Do";
    std::string hex;
    for (unsigned char c : testutil::zlib_compress(big)) {
        static const char kDigits[] = "0123456789ABCDEF";
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    hex += ">";
    // [/AHx /FlateDecode] on top of the page; the other pages are plain.
    objs.push_back({5, stream_body("/Filter [/AHx /FlateDecode]", hex)});
    objs.push_back({6, stream_body("/Type /XObject /Subtype /Form /Resources << /XObject << /Fm2 7 0 R >> >>",
                                   "BT (form secret) Tj ET /Fm2 Do")});
    objs.push_back({7, stream_body("/Type /XObject /Subtype /Form /Filter /A85",
                                   "6<#'UDImm2ARlp)ARfalF=A>3C*5rE~>")});
    objs.push_back({8, stream_body("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10",
                                   "BT (secret) Tj ET")});
    // A field name, which the verification excuses, holding the text after
    // parentheses nested deeper than its stack's first block.
    std::string nested = "(" + std::string(70, '(') + std::string(70, ')') + "secret)";
    objs.push_back({9, "<< /Type /Annot /Subtype /Widget /FT /Tx /T " + nested +
                           " /AP << /N 10 0 R >> >>"});
    // Twenty images, copied unchanged: more opaque ranges than the writer's
    // first block of them.
    std::string images;
    for (int i = 0; i < 20; i++) {
        objs.push_back({800 + i, stream_body("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                             "/BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /DCTDecode",
                                             "\xFF\xD8 not really a picture")});
        images += " /Im" + std::to_string(i) + " " + std::to_string(800 + i) + " 0 R";
    }
    objs.push_back({10, stream_body("/Subtype /Form", "BT (secret) Tj ET")});
    objs.push_back({15, "<< /EmbeddedFiles 330 0 R >>"});
    objs.push_back({330, "<< /Kids [331 0 R] >>"});
    objs.push_back({331, "<< /Names [(a) 16 0 R] >>"});
    objs.push_back({16, "<< /Type /Filespec /F (secret.txt) /EF << /F 17 0 R >> >>"});
    objs.push_back({17, stream_body("/Type /EmbeddedFile", "secret file")});
    objs.push_back({18, "<< /Title (secret) /Producer (me) >>"});
    // An outline of 300 items, each with a link action.
    objs.push_back({20, "<< /Type /Outlines /First 21 0 R /Last 320 0 R /Count 300 >>"});
    for (int i = 21; i <= 320; i++) {
        std::string item = "<< /Title (item " + std::to_string(i) + ") /Parent 20 0 R";
        if (i > 21) item += " /Prev " + std::to_string(i - 1) + " 0 R";
        if (i < 320) item += " /Next " + std::to_string(i + 1) + " 0 R";
        item += " /A << /S /URI /URI (secret) >> >>";
        objs.push_back({i, item});
    }
    // 300 link annotations on the first page.
    std::string annots = "/Annots [9 0 R ";
    for (int i = 400; i < 700; i++) {
        objs.push_back({i, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /Contents (secret) >>"});
        annots += std::to_string(i) + " 0 R ";
    }
    annots += "]";
    for (int p = 0; p < kPages; p++) {
        int64_t num = 1000 + p;
        std::string dict = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ";
        if (p == 0) {
            dict += "/Contents 5 0 R /Resources << /XObject << /Fm1 6 0 R" + images + " >> /Pattern << /P1 8 0 R >> >> " +
                    annots;
        } else {
            dict += "/Contents " + std::to_string(num + 100) + " 0 R";
            objs.push_back({num + 100, stream_body("", "BT /F1 9 Tf 10 10 Td (page secret) Tj ET")});
        }
        objs.push_back({num, dict + " >>"});
    }
    return testutil::build_pdf(objs, "/Root 1 0 R /Info 18 0 R");
}

struct Outcome {
    int failures = 0;    // runs that failed cleanly
    int recovered = 0;   // runs that succeeded despite a failed allocation
    long allocations = 0;
};

// Runs op with the k-th allocation failing, for k = 0, 1, 2, ... until op
// no longer reaches the failing one. op returns true on success and false
// on failure; success must give `expect` (the plentiful-memory result, as
// `result` reads it).
Outcome inject(const std::string &what, const std::function<bool()> &op,
               const std::function<std::string()> &result, const char *out_path) {
    Outcome o;
    g_armed = true;
    g_countdown = -1;
    bool ok = op();
    g_armed = false;
    EXPECT_TRUE(ok) << what << ": " << inkveil_last_error();
    const std::string expect = result();
    for (long k = 0; k < 200000; k++) {
        if (out_path != nullptr) std::remove(out_path);
        g_countdown = k;
        g_armed = true;
        ok = op();
        g_armed = false;
        bool exhausted = g_countdown.load() >= 0;  // the operation needed fewer allocations
        g_countdown = -1;
        std::string msg = inkveil_last_error();
        if (!ok) {
            o.failures++;
            EXPECT_NE(msg, "") << what << ", allocation " << k;
            if (out_path != nullptr) {
                EXPECT_FALSE(testutil::file_exists(out_path)) << what << ", allocation " << k;
            }
        } else if (!exhausted) {
            o.recovered++;
            EXPECT_EQ(msg, "") << what << ", allocation " << k;
            EXPECT_TRUE(result() == expect) << what << ", allocation " << k << " changed the result";
        }
        if (exhausted) {
            o.allocations = k;
            break;
        }
    }
    return o;
}

void run_all_operations(const std::string &name, const std::string &pdf, const char *search,
                        const Region &region) {
    testutil::TempFile in(pdf);
    testutil::TempPath out;
    int count = -2;
    Outcome c = inject(
        name + " count", [&] { return (count = inkveil_count_matches(in.path(), search)) >= 0; },
        [&] { return std::to_string(count); }, nullptr);
    Outcome t = inject(
        name + " text", [&] { return inkveil_text(in.path(), out.path(), search, 0, 0, 0) == 1; },
        [&] { return testutil::read_file(out.path()); }, out.path());
    Outcome r = inject(
        name + " regions",
        [&] { return inkveil_regions(in.path(), out.path(), &region, 1, 0, 0, 0) == 1; },
        [&] { return testutil::read_file(out.path()); }, out.path());
    for (const Outcome *o : {&c, &t, &r}) {
        EXPECT_GT(o->failures, 3) << name;
        // Most allocations are needed: a redaction that shrugs off most
        // failures would be hiding them.
        EXPECT_GT(o->failures, o->recovered) << name;
    }
    std::printf("[ alloc    ] %s: count %ld allocations (%d failed cleanly, %d recovered), text %ld (%d, %d), "
                "regions %ld (%d, %d)\n",
                name.c_str(), c.allocations, c.failures, c.recovered, t.allocations, t.failures,
                t.recovered, r.allocations, r.failures, r.recovered);
}

void write_sites() {
    const char *path = std::getenv("INKVEIL_ALLOC_SITES");
    if (path == nullptr || path[0] == '\0') return;
    std::FILE *f = std::fopen(path, "w");
    if (f == nullptr) return;
    for (int i = 0; i < g_site_count; i++) {
        Dl_info info;
        if (dladdr(g_sites[i], &info) != 0 && info.dli_fbase != nullptr)
            std::fprintf(f, "%s 0x%lx\n", info.dli_fname,
                         static_cast<unsigned long>(static_cast<char *>(g_sites[i]) -
                                                    static_cast<char *>(info.dli_fbase)) - 1);
    }
    std::fclose(f);
}

}  // namespace

// No cross-reference data at all (the catalog is found by its name) and a
// font dictionary that never closes (its end is searched for through the
// rest of the file). A page whose dictionary never closes is refused when
// it is to be rewritten, so the unclosed one is not the page's.
const char kOddPdf[] =
    "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
    "4 0 obj << /Length 99 >> stream\nBT (a secret) Tj ET\nendstream endobj\n"
    "5 0 obj << /Type /Font /BaseFont /Helvetica /X << /Unclosed (a >> string) endobj\n";

// Images under a region: one drawn by the page, the same image drawn by the
// second page too (so the first gets a copy), one in a form with a soft
// mask, and an inline image.
static std::string images_pdf() {
    std::string gray(64, '\x40');
    std::string hex;
    for (unsigned char c : gray) {
        static const char d[] = "0123456789abcdef";
        hex += d[c >> 4];
        hex += d[c & 15];
    }
    const std::string img = "/Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceGray";
    return testutil::build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 /Resources << /XObject << /Im1 5 0 R /Fm1 8 0 R >> >> >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
            {4, stream_body("", "q 80 0 0 80 0 0 cm /Im1 Do Q /Fm1 Do q 80 0 0 80 0 0 cm BI /W 8 /H 8 /BPC 8 /CS /G /F /AHx ID " +
                                    hex + "> EI Q")},
            {5, stream_body(img + " /Filter /FlateDecode", testutil::zlib_compress(gray))},
            {6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>"},
            {7, stream_body("", "q 80 0 0 80 0 0 cm /Im1 Do Q")},
            {8, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /Im2 9 0 R >> >>",
                            "q 80 0 0 80 0 0 cm /Im2 Do Q")},
            {9, stream_body(img + " /SMask 10 0 R", gray)},
            {10, stream_body(img, gray)},
        },
        "/Root 1 0 R");
}

TEST(AllocationFailure, ImagesUnderRegionsFailCleanlyAtEveryAllocation) {
    Region region{1, 0, 0, 40, 40};
    run_all_operations("images", images_pdf(), "secret", region);
}

TEST(AllocationFailure, EveryPhaseFailsCleanlyAtEveryAllocation) {
    Region region{1, 0, 0, 100, 100};
    run_all_operations("every phase", every_phase_pdf(), "secret", region);
    std::string page1 = "BT /Helvetica 12 Tf 72 700 Td (a secret here) Tj [(sec) -20 (ret)] TJ ET";
    std::string page2 = "BT /F1 10 Tf (no match) Tj ET";
    run_all_operations("two pages", testutil::simple_pdf({page1, page2}, true), "secret", region);
    run_all_operations("no cross-reference data", kOddPdf, "secret", region);
}

// The text layer: fonts read through the resources (a Type0 font with a
// ToUnicode CMap, a standard font), matches across show operators and
// lines, removal by displacement, /ActualText, a content that leaves a cm
// in force (its cover wrapped), and a form drawn at two places, one under
// the region, with a nested form.
namespace {

std::string text_layer_pdf() {
    std::string tu = "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0001> <0040> <0041> endbfrange";
    std::string page = "2 0 0 2 0 0 cm BT /F1 6 Tf 14 TL 20 350 Td (a se) Tj (cret) Tj T* [(sec) -20 (re-)] TJ T* (t) ' "
                       "1 2 (secret) \" ET /Span << /ActualText (a secret) >> BDC EMC "
                       "BT /F2 8 Tf 30 300 Td <00330025002300320025003400> Tj ET "
                       "q 1 0 0 1 10 10 cm /Fm1 Do Q q 1 0 0 1 300 300 cm /Fm1 Do Q";
    return testutil::build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
                "/Font << /F1 5 0 R /F2 6 0 R >> /XObject << /Fm1 9 0 R >> >> >>"},
            {4, stream_body("/Filter /FlateDecode", testutil::zlib_compress(page))},
            {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
            {6, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [7 0 R] "
                "/ToUnicode 8 0 R >>"},
            {7, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /W [1 [500 600 700]] /DW 500 >>"},
            {8, stream_body("", tu)},
            {9, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Matrix [1 0 0 1 5 5] "
                            "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm2 10 0 R >> >>",
                            "BT /F1 9 Tf 10 10 Td (form secret and more) Tj ET /Fm2 Do")},
            {10, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /Font << /F1 5 0 R >> >>",
                             "BT /F1 7 Tf 1 1 Td (deep secret) Tj ET")},
        },
        "/Root 1 0 R");
}

}  // namespace

TEST(AllocationFailure, TextLayerFailsCleanlyAtEveryAllocation) {
    Region region{1, 0, 0, 150, 150};
    testutil::TempFile in(text_layer_pdf());
    // With memory to spare: four on the page (over two shows, over a line
    // end, in a ", through the CID font), the form's and the nested form's.
    ASSERT_EQ(inkveil_count_matches(in.path(), "secret"), 6) << inkveil_last_error();
    run_all_operations("text layer", text_layer_pdf(), "secret", region);
}

TEST(AllocationFailure, GrowthPathsFailCleanlyAtEveryAllocation) {
    // The region takes the whole line of matches, which runs past the
    // page's edge: blanked glyphs are narrower than the letters, so a
    // region that ended within the line would find the rest of it slid
    // under itself when the output is read back.
    Region region{1, 0, 600, 2000, 192};
    run_all_operations("growth", growth_pdf(), "secret", region);
}

// The font reader is not reached through the interface yet, so it is
// driven directly: a document with a font of every kind (a compressed
// ToUnicode CMap, an embedded CMap using another, /W ranges, /Differences,
// Type3 procedures) is loaded, then its fonts are read with each allocation
// failing in turn. A read either reports running out of memory (no font, no
// message of its own) or gives exactly the fonts plentiful memory gives.
TEST(AllocationFailure, FontReaderFailsCleanlyAtEveryAllocation) {
    std::string tu = "1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfchar <0003> <0020> "
                     "<0011> <D83DDE00> endbfchar 1 beginbfrange <0024> <0026> [<0041> <00660069> <0043>] endbfrange";
    std::string big_tu;
    // Appended piece by piece: GCC 12 at -O3 sees an impossible overlap in
    // the temporaries of "<" + std::string + "..." and warns (restrict).
    for (int i = 0; i < 400; i++) big_tu.append("<").append(std::to_string(1000 + i)).append("> <0041> ");
    big_tu = "400 beginbfchar " + big_tu + " endbfchar 1 beginbfrange <0000> <FFFF> <0061> endbfrange";
    std::string pdf = testutil::build_pdf(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R >>"},
            {10, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [11 0 R] /ToUnicode 12 0 R >>"},
            {11, "<< /Subtype /CIDFontType2 /W [3 [250 300] 17 20 500 40 [1 2 3 4 5 6 7 8 9]] /W2 [1 [2 3 4]] >>"},
            {12, stream_body("/Filter /FlateDecode", testutil::zlib_compress(tu))},
            {13, "<< /Subtype /Type0 /Encoding 14 0 R /DescendantFonts [<< /W [0 [1 2]] >>] /ToUnicode 16 0 R >>"},
            {14, stream_body("/UseCMap 15 0 R", "1 begincodespacerange <00> <FF> endcodespacerange "
                                                "1 begincidrange <00> <10> 5 endcidrange")},
            {15, stream_body("", "/Identity-V usecmap 1 begincidchar <0041> 9 endcidchar")},
            {16, stream_body("", big_tu)},
            {17, "<< /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /fi /uni00E9 /f_f_i] >> "
                 "/ToUnicode 12 0 R >>"},
            {18, "<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << /a 19 0 R /b 19 0 R >> "
                 "/Encoding << /Differences [1 /a /b] >> /Widths [1 2] /FirstChar 1 >>"},
            {19, stream_body("", "1 0 d0")},
        },
        "/Root 1 0 R");
    testutil::TempFile in(pdf);
    inkveil::Document doc;
    ASSERT_EQ(inkveil::doc_load(in.path(), &doc), 0);
    // What the fonts say: text and advances of a few codes each.
    // Only the reads are armed; the test's own strings are not.
    auto describe = [&](inkveil::FontCache *cache, bool *oom, bool arm) {
        std::string out;
        for (int64_t num : {10, 13, 17, 18}) {
            int o = 0;
            g_armed = arm;
            const inkveil::Font *f = inkveil::font_get(&doc, cache, num, &o);
            g_armed = false;
            if (o != 0 || f == nullptr) {
                *oom = true;
                return out;
            }
            for (uint32_t code : {1u, 3u, 17u, 37u, 65u, 66u, 1005u, 0x4100u}) {
                char32_t u[8];
                int k = inkveil::font_unicode(f, code, u, 8);
                out += std::to_string(code) + ":";
                for (int i = 0; i < k; i++) out += std::to_string(static_cast<uint32_t>(u[i])) + ",";
                out += std::to_string(inkveil::font_advance(f, code)) + ";";
            }
            out += "|";
        }
        return out;
    };
    std::string expect;
    {
        inkveil::FontCache cache;
        bool oom = false;
        expect = describe(&cache, &oom, false);
        ASSERT_FALSE(oom);
    }
    inkveil::set_error("earlier message");
    int failures = 0;
    long k = 0;
    for (; k < 100000; k++) {
        bool oom = false;
        std::string got;
        g_countdown = k;
        {
            inkveil::FontCache cache;
            got = describe(&cache, &oom, true);
        }
        bool exhausted = g_countdown >= 0;
        g_countdown = -1;
        EXPECT_STREQ(inkveil::g_err, "earlier message") << "allocation " << k;
        if (oom) failures++;
        else EXPECT_EQ(got, expect) << "allocation " << k;
        if (exhausted) break;
    }
    EXPECT_GT(failures, 10);
    std::printf("[ alloc    ] font reader: %ld allocations, %d failed cleanly\n", k, failures);
}

TEST(AllocationFailure, CorpusFilesFailCleanlyAtEveryAllocation) {
    // Real producers' files: cross-reference streams, object streams,
    // incremental updates.
    Region region{1, 0, 0, 612, 792};
    for (const char *name : {"object-streams.pdf", "linearized.pdf", "cairo.pdf"})
        run_all_operations(name, testutil::read_file(std::string(INKVEIL_CORPUS_DIR) + "/" + name),
                           "Confidential", region);
}

TEST(AllocationFailure, EncryptedFilesFailCleanlyAtEveryAllocation) {
    // The decryption's tables, token lists, plain image and second load.
    Region region{1, 0, 0, 612, 792};
    for (const char *name : {"encrypted-rc4-40.pdf", "encrypted-aes128-objstm.pdf", "encrypted-aes256.pdf"})
        run_all_operations(name, testutil::read_file(std::string(INKVEIL_CORPUS_DIR) + "/" + name),
                           "Confidential", region);
    write_sites();  // (after the other tests of this file, in the usual order)
}

// One image's redaction, directly (the page walk does not reach images yet):
// every allocation of the image code fails in turn, for each decoder and
// writer path. The codec libraries' own allocations are not counted (they
// are shared libraries); their failures come back through their error
// paths, which the fuzz targets exercise.
TEST(AllocationFailure, ImageRedactionFailsCleanlyAtEveryAllocation) {
    auto fixture = [](const char *name) {
        return testutil::read_file(std::string(INKVEIL_IMAGE_FIXTURES) + "/" + name);
    };
    struct Src {
        std::map<int64_t, std::pair<std::string, std::string>> objs;
    } src;
    src.objs[20] = {"<< /Width 8 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode >>",
                    testutil::zlib_compress(std::string(64, '\x80'))};
    src.objs[21] = {"<< /Filter /AHx >>", "00ff00ff0000>"};
    struct Job {
        const char *name;
        std::string dict, data;
    };
    const std::string gray(16 * 16, '\x42');
    const std::vector<Job> jobs = {
        {"flate gray with soft mask", "<< /Width 16 /Height 16 /BitsPerComponent 8 /ColorSpace /DeviceGray /SMask 20 0 R "
                                      "/Filter [/AHx /FlateDecode] >>",
         [&] {
             std::string hex;
             for (unsigned char c : testutil::zlib_compress(gray)) {
                 static const char d[] = "0123456789abcdef";
                 hex += d[c >> 4];
                 hex += d[c & 15];
             }
             return hex + ">";
         }()},
        {"indexed, palette stream", "<< /Width 16 /Height 16 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 21 0 R] >>",
         gray},
        {"ccitt", "<< /Width 203 /Height 97 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
                  "/DecodeParms << /K -1 /Columns 203 >> >>",
         fixture("ccitt_im_g4.bin")},
        {"jpeg", "<< /Width 24 /Height 16 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode >>",
         fixture("seed_rgb.jpg")},
        {"jpx", "<< /Width 21 /Height 13 /Filter /JPXDecode >>", fixture("jpx_rgb.jp2")},
    };
    for (const Job &j : jobs) {
        inkveil::ImageRedactResult last;
        auto op = [&] {
            inkveil::PvTree t;
            inkveil::Resolver r;
            r.src.ctx = &src;
            r.src.fetch = [](const void *ctx, int64_t num, inkveil::FetchedObj *out) {
                const Src *s = static_cast<const Src *>(ctx);
                auto it = s->objs.find(num);
                if (it == s->objs.end()) return false;
                out->buf = reinterpret_cast<const uint8_t *>(it->second.first.data());
                out->len = static_cast<int64_t>(it->second.first.size());
                out->pos = 0;
                out->stream = reinterpret_cast<const uint8_t *>(it->second.second.data());
                out->stream_len = static_cast<int64_t>(it->second.second.size());
                return true;
            };
            inkveil::ImageBudget budget;
            inkveil::ImageRedactJob job;
            int root = -1;
            try {
                root = inkveil::pv_parse(reinterpret_cast<const uint8_t *>(j.dict.data()),
                                         static_cast<int64_t>(j.dict.size()), 0, &t, nullptr);
            } catch (const std::bad_alloc &) {
                inkveil::set_error("out of memory");
                return false;
            }
            if (root < 0) return false;
            job.tree = &t;
            job.dict = root;
            job.data = reinterpret_cast<const uint8_t *>(j.data.data());
            job.len = static_cast<int64_t>(j.data.size());
            const double ctm[6] = {10, 0, 0, 10, 0, 0};
            for (int i = 0; i < 6; i++) job.ctm[i] = ctm[i];
            inkveil::UserRect reg{2, 2, 6, 6};
            job.regions = &reg;
            job.region_count = 1;
            job.resolver = &r;
            job.budget = &budget;
            job.desc = "page 1: image 5";
            inkveil::ImageRedactResult res;
            inkveil::clear_error();
            if (inkveil::image_redact(job, &res) != 1) return false;
            last = std::move(res);
            return true;
        };
        auto result = [&] {
            return last.image.dict +
                   std::string(reinterpret_cast<char *>(last.image.data.data), static_cast<size_t>(last.image.data.length)) +
                   last.smask.dict;
        };
        Outcome o = inject(j.name, op, result, nullptr);
        EXPECT_GT(o.failures, 0) << j.name;
        std::printf("[ alloc    ] image %s: %ld allocations (%d failed cleanly, %d recovered)\n", j.name, o.allocations,
                    o.failures, o.recovered);
    }
}

// A long document is read on helper threads (text redaction, count, the
// pages without regions of a region redaction, the read-back). Wherever an
// allocation fails, on whichever thread, the operation must end with the
// result of plentiful memory or fail cleanly; a helper's failure is mostly
// absorbed by reading its pages again in order.
TEST(AllocationFailure, PagePassesOnHelperThreadsFailCleanly) {
    std::vector<std::string> pages;
    for (int i = 0; i < 80; i++)
        pages.push_back("BT /Helvetica 10 Tf 72 700 Td (page " + std::to_string(i) +
                        (i % 3 == 0 ? " a secret" : "") + ") Tj ET");
    testutil::TempFile in(testutil::simple_pdf(pages, true));
    testutil::TempPath out;
    const Region region{1, 60, 690, 200, 30};
    inkveil::set_pass_threads(4);
    int count = -2;
    Outcome c = inject(
        "threads count", [&] { return (count = inkveil_count_matches(in.path(), "secret")) >= 0; },
        [&] { return std::to_string(count); }, nullptr);
    Outcome t = inject(
        "threads text", [&] { return inkveil_text(in.path(), out.path(), "secret", 0, 0, 0) == 1; },
        [&] { return testutil::read_file(out.path()); }, out.path());
    Outcome r = inject(
        "threads regions", [&] { return inkveil_regions(in.path(), out.path(), &region, 1, 0, 0, 0) == 1; },
        [&] { return testutil::read_file(out.path()); }, out.path());
    inkveil::set_pass_threads(0);
    EXPECT_EQ(count, 27);
    for (const Outcome *o : {&c, &t, &r}) EXPECT_GT(o->failures, 3);
    std::printf("[ alloc    ] threads: count %ld allocations (%d failed cleanly, %d recovered), text %ld (%d, "
                "%d), regions %ld (%d, %d)\n",
                c.allocations, c.failures, c.recovered, t.allocations, t.failures, t.recovered,
                r.allocations, r.failures, r.recovered);
}

// The hostile corpus generator. Each file aims at one weakness: unbounded
// allocation (a zlib bomb), unbounded recursion (deep nesting, deep or
// cyclic page trees, forms that include each other), numbers at the edges
// of the object table, stream lengths that lie, over-long filter chains,
// more annotations than a page's list holds, quadratic scanning (a long
// run of object headers that never end), and damaged files: cut short, with
// comments where a reader may not expect them, with bytes changed. Besides
// DEFLATE bombs there are LZW and run-length streams, damaged or huge, and
// predictor rows that cannot be undone.
#include "hostile/hostile_corpus.h"

#include <string>
#include <vector>

#include "decode/lzw_writer.h"
#include "support/testutil.h"

namespace hostile {

namespace {

using testutil::build_pdf;
using testutil::Obj;
using testutil::stream_body;

// Catalog 1, page tree 2 and one page 3 showing the content of object 4,
// then the caller's objects.
std::string one_page(const std::string &content_obj, const std::string &page_extra = "",
                     std::vector<Obj> more = {}) {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + page_extra + " >>"},
        {4, content_obj},
    };
    objs.insert(objs.end(), more.begin(), more.end());
    return build_pdf(objs, "/Root 1 0 R");
}

const std::string kText = "BT /F1 12 Tf 72 700 Td (a secret here) Tj ET";

std::string zlib_bomb() {
    // 64 MiB of zeros compress to about 64 KiB: a ratio of 1000 to 1, yet
    // within what a stream and a file may decode to.
    return one_page(stream_body("/Filter /FlateDecode",
                                testutil::zlib_compress(std::string(64 << 20, '\0'))));
}

std::string zlib_30_to_1() {
    // A real page can inflate 30 to 1 (runs of the same operators): it reads.
    std::string content = kText + "\n";
    while (content.size() < 400000) content += "q 0 0 1 rg 10 10 5 5 re f Q\n";
    return one_page(stream_body("/Filter /FlateDecode", testutil::zlib_compress(content)));
}

std::string zlib_bomb_past_budget() {
    // Three streams of 120 MiB each: every one is within the per-stream
    // cap, but together they pass what a file of 360 KB may decode to
    // (64 times its size plus 256 MiB).
    const std::string z = testutil::zlib_compress(std::string(120 << 20, '\0'));
    return build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                      {3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 5 0 R 6 0 R] >>"},
                      {4, stream_body("/Filter /FlateDecode", z)},
                      {5, stream_body("/Filter /FlateDecode", z)},
                      {6, stream_body("/Filter /FlateDecode", z)}},
                     "/Root 1 0 R");
}

// 12-bit LZW codes as the decoder reads them: the widths follow the table,
// which a run of one byte fills with ever longer runs; once it is full, one
// code stands for 3839 bytes.
std::string lzw_bomb() {
    std::string out;
    uint64_t acc = 0;
    int nbits = 0, width = 9, next = 258;
    auto put = [&](int code) {
        acc = (acc << width) | static_cast<uint64_t>(code);
        nbits += width;
        while (nbits >= 8) {
            out.push_back(static_cast<char>((acc >> (nbits - 8)) & 0xff));
            nbits -= 8;
        }
    };
    put(256);
    put('x');
    for (int code = 258; code < 4096; code++) {
        put(code);
        next++;
        if (next + 1 >= (1 << width) && width < 12) width++;
    }
    for (int i = 0; i < 80000; i++) put(4095);  // 307 MB
    put(257);
    if (nbits) out.push_back(static_cast<char>((acc << (8 - nbits)) & 0xff));
    return one_page(stream_body("/Filter /LZWDecode", out));
}

std::string lzw_content() {
    return one_page(stream_body("/Filter /LZWDecode", lzww::encode(kText)));
}

std::string lzw_damaged() {
    // Codes 256, 65, 300: an entry that does not exist yet.
    return one_page(stream_body("/Filter /LZWDecode", std::string("\x80\x10\x65\x80", 4)));
}

std::string runlength_cut() {
    return one_page(stream_body("/Filter /RunLengthDecode", "\x20" + kText.substr(0, 10)));
}

// kText as PNG rows of 8 bytes, every row filtered with Up, then inflated.
std::string png_rows(char type) {
    std::string rows, prev(8, '\0');
    std::string text = kText;
    text.resize((text.size() + 7) / 8 * 8, ' ');
    for (size_t at = 0; at < text.size(); at += 8) {
        rows += type;
        for (size_t i = 0; i < 8; i++) rows += static_cast<char>(text[at + i] - prev[i]);
        prev = text.substr(at, 8);
    }
    return testutil::zlib_compress(rows);
}

std::string png_predictor_content() {
    return one_page(stream_body("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 8 >>",
                                png_rows('\x02')));
}

std::string png_predictor_bad_row() {
    return one_page(stream_body("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 8 >>",
                                png_rows('\x07')));
}

std::string predictor_unknown() {
    return one_page(stream_body("/Filter /FlateDecode /DecodeParms << /Predictor 7 >>",
                                testutil::zlib_compress(kText)));
}

std::string objstm_png_predictor() {
    // The catalog and the page tree live only in an object stream whose
    // data is filtered with PNG rows (as cross-reference streams often are).
    std::string first = "<< /Type /Catalog /Pages 2 0 R >>";
    first.resize(45, ' ');
    std::string members = "1 0 2 45 " + first + "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    std::string rows, prev(10, '\0');
    members.resize((members.size() + 9) / 10 * 10, ' ');
    for (size_t at = 0; at < members.size(); at += 10) {
        rows += '\x02';
        for (size_t i = 0; i < 10; i++) rows += static_cast<char>(members[at + i] - prev[i]);
        prev = members.substr(at, 10);
    }
    return build_pdf({{3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
                      {4, stream_body("", kText)},
                      {6, stream_body("/Type /ObjStm /N 2 /First 9 /Filter /FlateDecode "
                                      "/DecodeParms << /Predictor 12 /Columns 10 >>",
                                      testutil::zlib_compress(rows))}},
                     "/Root 1 0 R");
}

std::string objstm_bomb() {
    // The same in an object stream, which the loader itself inflates.
    std::string members = "5 0 << /Type /Catalog /Pages 2 0 R >> ";
    members += std::string(64 << 20, ' ');
    return build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                      {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
                      {4, stream_body("", kText)},
                      {6, stream_body("/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode",
                                      testutil::zlib_compress(members))}},
                     "/Root 1 0 R");
}

std::string nested_content(char open, char close, const char *inner) {
    const size_t depth = 1000000;
    std::string c = "BT /F1 12 Tf ";
    c.reserve(depth * 4 + 64);
    for (size_t i = 0; i < depth; i++) c += open == '<' ? "<<" : std::string(1, open);
    c += inner;
    for (size_t i = 0; i < depth; i++) c += close == '>' ? ">>" : std::string(1, close);
    c += " TJ (secret) Tj ET";
    return one_page(stream_body("", c));
}

std::string nested_dictionary_object() {
    // A million nested dictionaries in the page object itself.
    std::string d;
    for (int i = 0; i < 1000000; i++) d += "<< /A ";
    for (int i = 0; i < 1000000; i++) d += ">> ";
    return one_page(stream_body("", kText), "/Nested " + d);
}

std::string deep_page_tree() {
    // Node 2 -> 100 -> 101 -> ... -> 100099, whose kid is the page.
    std::vector<Obj> objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                             {2, "<< /Type /Pages /Kids [100 0 R] /Count 1 >>"},
                             {3, "<< /Type /Page /Contents 4 0 R >>"},
                             {4, stream_body("", kText)}};
    for (int i = 100; i < 100100; i++)
        objs.push_back({i, "<< /Type /Pages /Kids [" + std::to_string(i + 1 < 100100 ? i + 1 : 3) +
                               " 0 R] /Count 1 >>"});
    return build_pdf(objs, "/Root 1 0 R");
}

std::string cyclic_page_tree() {
    // 100,000 nodes, each listing the next, itself and the root: every node
    // closes two cycles. The single page hangs off the last node.
    std::vector<Obj> objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                             {2, "<< /Type /Pages /Kids [100 0 R 2 0 R] /Count 1 >>"},
                             {3, "<< /Type /Page /Contents 4 0 R >>"},
                             {4, stream_body("", kText)}};
    for (int i = 100; i < 100100; i++) {
        std::string n = std::to_string(i);
        objs.push_back({i, "<< /Type /Pages /Kids [" + std::to_string(i + 1 < 100100 ? i + 1 : 3) +
                               " 0 R " + n + " 0 R 2 0 R] /Count 1 >>"});
    }
    return build_pdf(objs, "/Root 1 0 R");
}

std::string cyclic_wide_page_tree() {
    // 100,000 kids of the root that all point back to it.
    std::vector<Obj> objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    std::string kids = "3 0 R ";
    for (int i = 100; i < 100100; i++) kids += std::to_string(i) + " 0 R ";
    objs.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count 1 >>"});
    objs.push_back({3, "<< /Type /Page /Contents 4 0 R >>"});
    objs.push_back({4, stream_body("", kText)});
    for (int i = 100; i < 100100; i++) objs.push_back({i, "<< /Type /Pages /Kids [2 0 R] >>"});
    return build_pdf(objs, "/Root 1 0 R");
}

// A file padded past the object number it uses, so that the number alone
// decides whether the object is kept.
std::string object_number(long num) {
    std::string f = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                    "2 0 obj\n<< /Type /Pages /Kids [" + std::to_string(num) + " 0 R] /Count 1 >>\nendobj\n" +
                    std::to_string(num) + " 0 obj\n<< /Type /Page /Contents 4 0 R >>\nendobj\n" +
                    "4 0 obj\n" + stream_body("", kText) + "\nendobj\n%";
    f += std::string(8388700 - f.size(), 'x');
    f += "\n%%EOF\n";
    return f;
}

std::string object_number_small_file(long num) {
    // (No cross-reference table: it would list every number below it.)
    return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
           "3 0 obj\n<< /Type /Page /Contents 4 0 R >>\nendobj\n"
           "4 0 obj\n" + stream_body("", kText) + "\nendobj\n" + std::to_string(num) +
           " 0 obj\n<< /Big true >>\nendobj\n";
}

std::string length_value(const std::string &length) {
    std::string f = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                    "3 0 obj\n<< /Type /Page /Contents 4 0 R >>\nendobj\n"
                    "4 0 obj\n<< /Length " + length + " >>\nstream\n" + kText + "\nendstream\nendobj\n";
    return f;
}

std::string length_past_end_unterminated() {
    // No endstream at all: the stream's end cannot be found.
    return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
           "3 0 obj\n<< /Type /Page /Contents 4 0 R >>\nendobj\n"
           "4 0 obj\n<< /Length 999999999 >>\nstream\n" + kText;
}

std::string nine_filters() {
    return one_page(stream_body("/Filter [/AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx]", "41>"));
}

std::string annotations(int count) {
    std::vector<Obj> more;
    std::string annots = "/Annots [";
    for (int i = 0; i < count; i++) {
        int64_t a = 100 + 2 * i;
        more.push_back({a, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) +
                               ") /V (secret) /AP << /N " + std::to_string(a + 1) + " 0 R >> >>"});
        more.push_back({a + 1, stream_body("/Type /XObject /Subtype /Form", "BT (secret) Tj ET")});
        annots += std::to_string(a) + " 0 R ";
    }
    annots += "]";
    return one_page(stream_body("", kText), annots, more);
}

std::string forms_including_each_other() {
    // Fm1 paints Fm2 and Fm2 paints Fm1; Fm3 paints itself; and a chain of
    // 40 forms each painting the next.
    std::vector<Obj> more = {
        {5, stream_body("/Type /XObject /Subtype /Form /Resources << /XObject << /Fm2 6 0 R >> >>",
                        "BT (secret one) Tj ET /Fm2 Do")},
        {6, stream_body("/Type /XObject /Subtype /Form /Resources << /XObject << /Fm1 5 0 R >> >>",
                        "BT (secret two) Tj ET /Fm1 Do")},
        {7, stream_body("/Type /XObject /Subtype /Form /Resources << /XObject << /Fm3 7 0 R >> >>",
                        "BT (secret three) Tj ET /Fm3 Do")},
    };
    for (int i = 0; i < 40; i++) {
        int64_t n = 20 + i;
        more.push_back({n, stream_body("/Type /XObject /Subtype /Form /Resources << /XObject << /C " +
                                           std::to_string(n + 1) + " 0 R >> >>",
                                       "BT (secret chain) Tj ET /C Do")});
    }
    return one_page(stream_body("", kText + " /Fm1 Do /Fm3 Do /C Do"),
                    "/Resources << /XObject << /Fm1 5 0 R /Fm3 7 0 R /C 20 0 R >> >>", more);
}

// Damaged files. Each is a small file cut short or with a few bytes changed,
// as real ones arrive: every call must give a valid file that keeps every
// page and word, or fail saying which page or object is at fault.

std::string comment_after_header() {
    // The object's dictionary follows a comment on its header line.
    return one_page("% page content\n" + stream_body("", kText));
}

std::string cut_inside_content() {
    const std::string f = one_page(stream_body("", kText));
    return f.substr(0, f.find("secret"));
}

std::string cut_before_content_object() {
    const std::string f = one_page(stream_body("", kText));
    return f.substr(0, f.find("4 0 obj"));
}

std::string kids_name_a_missing_object() {
    return build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                      {2, "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>"},
                      {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
                      {4, stream_body("", kText)}},
                     "/Root 1 0 R");
}

std::string object_stream_without_filter() {
    // The catalog, the page tree and the page live in an object stream
    // whose members stand as they are.
    const std::string m[] = {"<< /Type /Catalog /Pages 2 0 R >> ",
                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >> ",
                             "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"};
    const std::string head = "1 0 2 " + std::to_string(m[0].size()) + " 3 " +
                             std::to_string(m[0].size() + m[1].size()) + " ";
    return build_pdf({{4, stream_body("", kText)},
                      {5, stream_body("/Type /ObjStm /N 3 /First " + std::to_string(head.size()),
                                      head + m[0] + m[1] + m[2])}},
                     "/Root 1 0 R");
}

std::string key_inside_a_string() {
    // The catalog's /Metadata key also stands inside a string before it.
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Lang (/Metadata <<) /Pages 2 0 R /Metadata 5 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
        {4, stream_body("", kText)},
        {5, stream_body("/Type /Metadata /Subtype /XML", "<x>a secret title</x>")},
    };
    return build_pdf(objs, "/Root 1 0 R");
}

std::string dictionary_opened_as_hex_string() {
    // "/Resources <<" changed into "/Resources <X": a hex string that takes
    // one ">" of the ">>" after it.
    return one_page(stream_body("", kText), "/Resources <X /Font << >> >>");
}

std::string image_length_overruns() {
    return one_page(stream_body("", kText), "/Resources << /XObject << /Im1 5 0 R >> >>",
                    {{5, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                         "/DeviceGray /BitsPerComponent 8 /Length 9999 >>\nstream\nX\nendstream"}});
}

std::string image_cut_by_end_of_file() {
    return one_page(stream_body("", kText), "/Resources << /XObject << /Im1 5 0 R >> >>") +
           "5 0 obj\n<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray"
           " /BitsPerComponent 8 /Length 64 >>\nstream\nabc";
}

std::string annotations_the_file_lacks() {
    return one_page(stream_body("", kText), "/Annots [7 0 R 8 0 R]");
}

std::string obj_run() {
    // 100 MB of object headers, none of them ever closed by "endobj".
    std::string f = "%PDF-1.4\n";
    const std::string unit = "1 0 obj\n";
    f.reserve(100000000 + unit.size());
    while (f.size() < 100000000) f += unit;
    return f;
}

// Files with a parameter, bound here so that the table holds plain builders.
std::string object_number_8388607() { return object_number(8388607); }
std::string object_number_8388608() { return object_number(8388608); }
std::string object_number_8388607_small_file() { return object_number_small_file(8388607); }
std::string object_number_past_int64() {
    return one_page(stream_body("", kText)) + "99999999999999999999999 0 obj\n<< >>\nendobj\n";
}
std::string length_past_end() { return length_value("999999999"); }
std::string length_negative() { return length_value("-5"); }
std::string length_most_negative() { return length_value("-9223372036854775808"); }
std::string annotations_300() { return annotations(300); }
std::string nested_arrays() { return nested_content('[', ']', "(secret)"); }
std::string nested_dictionaries() { return nested_content('<', '>', "/A (secret)"); }

// Text in pieces a reader joins, in bulk: the joins across text objects
// and the read-back's reading by place must stay linear (n log n) in them.
std::string million_one_glyph_objects() {
    // At size 0 (no Tf) every glyph stands at the origin, so all of them
    // join: one run far past the bound on a run's show operators.
    std::string c;
    c.reserve(12 << 20);
    for (int i = 0; i < 1000000; i++) c += std::string("BT(") + "secret"[i % 6] + ")Tj ET\n";
    return one_page(stream_body("/Filter /FlateDecode", testutil::zlib_compress(c)));
}
std::string one_glyph_objects_random_order() {
    std::string c = "BT /F1 12 Tf ET\n";
    uint32_t s = 1;
    for (int i = 0; i < 200000; i++) {
        s = s * 1103515245u + 12345u;
        c += "BT " + std::to_string(s % 6000) + " " + std::to_string((s >> 12) % 8000) + " Td (" + "secret"[i % 6] +
             ") Tj ET\n";
    }
    return one_page(stream_body("/Filter /FlateDecode", testutil::zlib_compress(c)));
}
std::string lines_on_one_baseline() {
    std::string c;
    for (int i = 0; i < 10000; i++) c += "BT /F1 12 Tf 72 700 Td (a secret line) Tj ET\n";
    return one_page(stream_body("/Filter /FlateDecode", testutil::zlib_compress(c)));
}
std::string huge_coordinates() {
    // Numbers near and past what a double holds (they have no exponents).
    const std::string e300 = "1" + std::string(300, '0'), e308 = "9" + std::string(307, '0');
    return one_page(stream_body("", "BT /F1 12 Tf " + e300 + " " + e300 + " Td (sec) Tj ET BT /F1 12 Tf " + e308 +
                                        " -" + e308 + " Td (ret) Tj ET " + e308 + " 0 0 " + e308 + " 0 0 cm BT /F1 " +
                                        e300 + " Tf " + e308 + " " + e308 + " Td (a secret) Tj " + e308 +
                                        " 0 Td (secret) Tj ET"));
}

}  // namespace

const std::vector<File> &corpus() {
    static const std::vector<File> files = {
        {"zlib-bomb", zlib_bomb},
        {"zlib-30-to-1", zlib_30_to_1},
        {"zlib-bomb-past-budget", zlib_bomb_past_budget},
        {"lzw-bomb", lzw_bomb},
        {"lzw-content", lzw_content},
        {"lzw-damaged", lzw_damaged},
        {"runlength-cut", runlength_cut},
        {"png-predictor-content", png_predictor_content},
        {"png-predictor-bad-row", png_predictor_bad_row},
        {"predictor-unknown", predictor_unknown},
        {"object-stream-png-predictor", objstm_png_predictor},
        {"object-stream-bomb", objstm_bomb},
        {"million-nested-arrays", nested_arrays},
        {"million-nested-dictionaries", nested_dictionaries},
        {"million-nested-dictionaries-in-page-object", nested_dictionary_object},
        {"page-tree-100000-deep", deep_page_tree},
        {"page-tree-100000-cycles", cyclic_page_tree},
        {"page-tree-100000-kids-back-to-root", cyclic_wide_page_tree},
        {"object-number-8388607", object_number_8388607},
        {"object-number-8388608", object_number_8388608},
        {"object-number-8388607-small-file", object_number_8388607_small_file},
        {"object-number-past-int64", object_number_past_int64},
        {"length-past-end", length_past_end},
        {"length-past-end-no-endstream", length_past_end_unterminated},
        {"length-negative", length_negative},
        {"length-most-negative", length_most_negative},
        {"filter-array-of-9", nine_filters},
        {"annotations-300", annotations_300},
        {"forms-including-each-other", forms_including_each_other},
        {"obj-run-100MB", obj_run},
        {"comment-after-object-header", comment_after_header},
        {"cut-inside-content-stream", cut_inside_content},
        {"cut-before-content-object", cut_before_content_object},
        {"kids-name-a-missing-object", kids_name_a_missing_object},
        {"object-stream-without-filter", object_stream_without_filter},
        {"key-inside-a-string", key_inside_a_string},
        {"dictionary-opened-as-hex-string", dictionary_opened_as_hex_string},
        {"image-length-overruns", image_length_overruns},
        {"image-cut-by-end-of-file", image_cut_by_end_of_file},
        {"annotations-the-file-lacks", annotations_the_file_lacks},
        {"million-one-glyph-text-objects", million_one_glyph_objects},
        {"one-glyph-text-objects-in-random-order", one_glyph_objects_random_order},
        {"ten-thousand-lines-on-one-baseline", lines_on_one_baseline},
        {"glyphs-at-huge-coordinates", huge_coordinates},
    };
    return files;
}

}  // namespace hostile

// The output writer over documents loaded from small files: the whole file
// of a one-page redaction byte for byte, generations, free entries, the
// /Root fallback, which copied stream data is recorded as opaque, the
// overrides, object-stream members and empty bodies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/writer.h"
#include "base/buf.h"
#include "decode/flate_encode.h"
#include "pdf/loader.h"
#include "support/testutil.h"

using namespace inkveil;
using testutil::Obj;
using testutil::stream_body;

namespace {

// A loaded document with the tables the pipeline would hand the writer,
// all empty until a test fills them.
struct WriterRun {
    Document doc;
    std::vector<int> modified;
    std::vector<GrowBuf> content;
    std::vector<int64_t> new_num;
    std::vector<uint8_t> drop;
    std::vector<char *> dict_over;
    std::vector<GrowBuf> stream_over;
    std::vector<int64_t> offsets, gens;
    int64_t last = 0;
    GrowBuf out;
    RawRanges ranges;

    explicit WriterRun(const std::string &pdf) {
        testutil::TempFile f(pdf);
        EXPECT_EQ(doc_load(f.path(), &doc), 0);
        size_t pages = static_cast<size_t>(doc.page_count);
        size_t m = static_cast<size_t>(doc.highest_obj + 64);
        modified.assign(pages, 0);
        content.resize(pages);
        new_num.assign(pages, 0);
        drop.assign(m, 0);
        dict_over.assign(m, nullptr);
        stream_over.resize(m);
    }
    ~WriterRun() {
        for (char *t : dict_over) std::free(t);
    }

    void rewrite_page(size_t p, const std::string &bytes) {
        modified[p] = 1;
        buf_bytes(&content[p], bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    void override_dict(int64_t n, const char *text) {
        dict_over[static_cast<size_t>(n)] = strdup(text);
    }
    void override_stream(int64_t n, const std::string &bytes) {
        buf_bytes(&stream_over[static_cast<size_t>(n)], bytes.data(),
                  static_cast<int64_t>(bytes.size()));
    }

    // Numbers the rewritten streams after highest_obj in page order, as the
    // pipeline does, and writes the file.
    std::string write() {
        int64_t next = doc.highest_obj;
        for (size_t p = 0; p < modified.size(); p++)
            if (modified[p]) new_num[p] = ++next;
        last = next;
        offsets.assign(static_cast<size_t>(last + 16), -1);
        gens.assign(static_cast<size_t>(last + 16), 0);
        WriterInput in{&doc,         modified.data(),         content.data(),
                       new_num.data(), drop.data(),           dict_over.data(),
                       stream_over.data(), doc.highest_obj + 64, offsets.data(),
                       gens.data(),  last};
        write_output(in, &out, &ranges);
        EXPECT_NE(out.data, nullptr);
        return std::string(reinterpret_cast<const char *>(out.data),
                           static_cast<size_t>(out.length));
    }

    // Writes the file with the rewritten streams framed and compressed
    // beforehand in a block with the given room in front, as the pipeline
    // hands them over.
    std::string write_framed(int64_t room) {
        FramedStreams f;
        f.at.assign(modified.size(), -1);
        EXPECT_TRUE(framed_begin(&f, room));
        int64_t next = doc.highest_obj;
        for (size_t p = 0; p < modified.size(); p++) {
            if (!modified[p]) continue;
            new_num[p] = ++next;
            EXPECT_TRUE(frame_stream(&f, p, new_num[p], content[p]));
        }
        EXPECT_TRUE(framed_compress(&f));
        last = next;
        offsets.assign(static_cast<size_t>(last + 16), -1);
        gens.assign(static_cast<size_t>(last + 16), 0);
        WriterInput in{&doc,         modified.data(),         nullptr,
                       new_num.data(), drop.data(),           dict_over.data(),
                       stream_over.data(), doc.highest_obj + 64, offsets.data(),
                       gens.data(),  last, &f};
        buf_free(&out);
        RawRanges fresh;
        write_output(in, &out, &fresh);
        EXPECT_NE(out.data, nullptr);
        EXPECT_EQ(f.block.data, nullptr);  // taken over or released
        framed_ranges.assign(fresh.start, fresh.start + fresh.count);
        EXPECT_GE(f.begin, 0);
        EXPECT_LE(f.begin, out.length);
        return std::string(reinterpret_cast<const char *>(out.data) + f.begin,
                           static_cast<size_t>(out.length - f.begin));
    }
    std::vector<int64_t> framed_ranges;

    std::string range_bytes(int i) const {
        return std::string(reinterpret_cast<const char *>(out.data) + ranges.start[i],
                           static_cast<size_t>(ranges.length[i]));
    }
};

std::string xref_line(int64_t n, const std::vector<int64_t> &offsets,
                      const std::vector<int64_t> &gens) {
    char line[32];
    std::snprintf(line, sizeof line, "%010ld %05ld n \n", static_cast<long>(offsets[n]),
                  static_cast<long>(gens[n]));
    return line;
}

// Catalog 1, page tree 2, page 3 with content 4, then the extra objects.
std::string one_page_with(const std::vector<Obj> &extra, const std::string &content = "q Q") {
    std::vector<Obj> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
        {4, stream_body("", content)},
    };
    objs.insert(objs.end(), extra.begin(), extra.end());
    return testutil::build_pdf(objs, "/Root 1 0 R");
}

}  // namespace

namespace {

// The compressor's output for data, as the writer writes it.
std::string compressed(const std::string &data) {
    GrowBuf z;
    EXPECT_EQ(flate_encode(reinterpret_cast<const uint8_t *>(data.data()),
                           static_cast<int64_t>(data.size()), kFlateWriteLevel, &z),
              0);
    return std::string(reinterpret_cast<char *>(z.data), static_cast<size_t>(z.length));
}

}  // namespace

TEST(Writer, OnePageRedactionWholeFile) {
    WriterRun r(testutil::simple_pdf({"BT /F1 12 Tf 100 700 Td (Secret) Tj ET"}));
    const std::string content = "BT /F1 12 Tf 100 700 Td (      ) Tj ET\nq\n0.0000 0.0000 0.0000 rg\n"
                                "100.00 698.00 36.00 12.00 re f\nQ\n";
    r.rewrite_page(0, content);
    r.drop[4] = 1;
    // The new stream is compressed, and its data recorded as opaque.
    const std::string z = compressed(content);
    const std::string head = "5 0 obj\n<< /Length " + std::to_string(z.size()) +
                             " /Filter /FlateDecode >>\nstream\n";
    const std::string expected =
        "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\n\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R ] /Count 1 >>\n\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>\n"
        "endobj\n"
        + head + z +
        "\nendstream\nendobj\n"
        "xref\n0 6\n"
        "0000000000 65535 f \n"
        "0000000015 00000 n \n"
        "0000000065 00000 n \n"
        "0000000124 00000 n \n"
        "0000000000 00000 f \n"
        "0000000211 00000 n \n"
        "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" +
        std::to_string(211 + head.size() + z.size() + 18) + "\n%%EOF\n";
    EXPECT_EQ(r.write(), expected);
    ASSERT_EQ(r.ranges.count, 1);
    EXPECT_EQ(r.range_bytes(0), z);
    EXPECT_EQ(testutil::zlib_inflate(z), content);
    EXPECT_EQ(r.out.capacity, kBufFirstBlock);
    EXPECT_EQ(r.offsets[5], 211);
    EXPECT_EQ(r.offsets[4], -1);
}

TEST(Writer, GenerationsInHeaderAndTable) {
    struct Case {
        int64_t gen;
        int64_t written;
    };
    const Case cases[] = {{3, 3}, {65534, 65534}, {65535, 0}, {70000, 0}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gen);
        WriterRun r(one_page_with({{5, "(x)", c.gen}}));
        std::string out = r.write();
        std::string header = "5 " + std::to_string(c.written) + " obj\n(x)\n\nendobj\n";
        ASSERT_NE(out.find(header), std::string::npos);
        EXPECT_EQ(r.offsets[5], static_cast<int64_t>(out.find(header)));
        EXPECT_EQ(r.gens[5], c.written);
        EXPECT_NE(out.find(xref_line(5, r.offsets, r.gens)), std::string::npos);
    }
    // A negative generation cannot come from the file, only from a table
    // entry that says so; it is written as 0 like any other out of range.
    WriterRun r(one_page_with({{5, "(x)"}}));
    for (int32_t i = 0; i < r.doc.object_count; i++)
        if (r.doc.objects[i].num == 5) r.doc.objects[i].gen = -7;
    EXPECT_NE(r.write().find("5 0 obj\n(x)"), std::string::npos);
    EXPECT_EQ(r.gens[5], 0);
    EXPECT_EQ(writer_gen(-1), 0);
}

TEST(Writer, DroppedAndUnusedNumbersAreFreeAndSizeCountsThem) {
    // 5, 7 and 8 are not used; 9, the highest, and 6 are dropped.
    WriterRun r(one_page_with({{6, "1"}, {9, "2"}}));
    r.drop[6] = 1;
    r.drop[9] = 1;
    std::string out = r.write();
    EXPECT_EQ(out.find("6 0 obj"), std::string::npos);
    EXPECT_EQ(out.find("9 0 obj"), std::string::npos);
    std::string xref = out.substr(out.find("xref\n"));
    std::string expected = "xref\n0 10\n0000000000 65535 f \n";
    for (int64_t n = 1; n <= 4; n++) expected += xref_line(n, r.offsets, r.gens);
    for (int64_t n = 5; n <= 9; n++) expected += "0000000000 00000 f \n";
    expected += "trailer\n<< /Size 10 /Root 1 0 R >>\nstartxref\n" +
                std::to_string(out.find("xref\n")) + "\n%%EOF\n";
    EXPECT_EQ(xref, expected);
}

TEST(Writer, RootFallsBackToObjectOne) {
    struct Case {
        int64_t root;
        int64_t gen1;
        bool drop1;
        const char *trailer;
    };
    const Case cases[] = {
        {-1, 2, false, "/Root 1 2 R"},  // no catalog: object 1 with its generation
        {-1, 2, true, "/Root 1 0 R"},   // object 1 not written
        {0, 0, false, "/Root 1 0 R"},
        {7, 0, false, "/Root 7 0 R"},  // beyond last: generation 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.trailer);
        std::vector<Obj> objs = {
            {1, "<< /Type /Catalog /Pages 2 0 R >>", c.gen1},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R >>"},
        };
        WriterRun r(testutil::build_pdf(objs, "/Root 1 " + std::to_string(c.gen1) + " R"));
        r.doc.root_obj = c.root;
        r.drop[1] = c.drop1;
        std::string out = r.write();
        EXPECT_NE(out.find(std::string("<< /Size 4 ") + c.trailer + " >>\nstartxref\n"),
                  std::string::npos);
    }
}

TEST(Writer, OpaqueStreamDataIsRecordedTextIsNot) {
    const std::string text = "BT (Secret) Tj ET";
    const std::string packed = testutil::zlib_compress("BT (Other) Tj ET");
    const std::string pixels = "abcdefgh";
    WriterRun r(one_page_with({{5, stream_body("/Filter /FlateDecode", packed)},
                               {6, stream_body("/Type /XObject /Subtype /Image", pixels)}},
                              text));
    std::string out = r.write();
    // The page's own text stream is copied as it is, dictionary included.
    EXPECT_NE(out.find("4 0 obj\n<<  /Length 17 >>\nstream\n" + text + "\nendstream\nendobj\n"),
              std::string::npos);
    ASSERT_EQ(r.ranges.count, 2);
    EXPECT_EQ(r.range_bytes(0), packed);
    EXPECT_EQ(r.range_bytes(1), pixels);
    EXPECT_LT(r.ranges.start[0], r.ranges.start[1]);
    EXPECT_NE(out.find("<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
                       " >>\nstream\n"),
              std::string::npos);
}

TEST(Writer, BinaryTestLooksAtHeadAndTail) {
    struct Case {
        const char *what;
        size_t size;
        size_t at;
        char byte;
        bool opaque;
    };
    const Case cases[] = {
        {"byte 7 among the last 512 of 5000", 5000, 4700, 7, false},
        {"byte 7 within the first 4096", 5000, 100, 7, true},
        {"NUL among the last 512", 5000, 4999, 0, true},
        {"byte 127 among the last 512", 5000, 4600, 127, true},
        {"byte 7 just past the head of 4097", 4097, 4096, 7, false},
        {"byte 7 as the last of 4096", 4096, 4095, 7, true},
        {"byte 200 in a short stream", 10, 3, static_cast<char>(200), true},
        {"tabs and line ends only", 10, 3, '\t', false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string data(c.size, 'a');
        data[c.at] = c.byte;
        WriterRun r(one_page_with({{5, stream_body("", data)}}));
        // The same data with no dictionary at all, as a hand-made entry.
        for (int32_t i = 0; i < r.doc.object_count; i++)
            if (r.doc.objects[i].num == 5) r.doc.objects[i].dict_off = -1;
        std::string out = r.write();
        // Its /Length is added, as the bytes written.
        EXPECT_NE(out.find("5 0 obj\n<< /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                           data + "\nendstream\nendobj\n"),
                  std::string::npos);
        EXPECT_EQ(r.ranges.count, c.opaque ? 1 : 0);
        if (c.opaque && r.ranges.count == 1) {
            EXPECT_EQ(r.range_bytes(0), data);
        }
    }
}

TEST(Writer, RewrittenPageUsesOverrideAndFirstModifiedPage) {
    WriterRun r(testutil::simple_pdf({"BT (a) Tj ET", "BT (b) Tj ET"}));
    // Both page entries name object 3; only the second one was rewritten.
    r.doc.pages[1].num = 3;
    r.rewrite_page(1, "new");
    r.override_dict(3, "<< /Type /Page /Contents 4 0 R /Rotate 90 >>");
    std::string out = r.write();
    EXPECT_NE(out.find("3 0 obj\n<< /Type /Page /Contents 7 0 R /Rotate 90 >>\nendobj\n"),
              std::string::npos);
    // Object 5 is no longer a page of the list and is copied as it was.
    EXPECT_NE(out.find("5 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       "/Contents 6 0 R >>\n\nendobj\n"),
              std::string::npos);
    EXPECT_NE(out.find("7 0 obj\n<< /Length " + std::to_string(compressed("new").size()) +
                       " /Filter /FlateDecode >>\nstream\n" + compressed("new") +
                       "\nendstream\nendobj\n"),
              std::string::npos);
    // The override text itself is left to its owner.
    EXPECT_STREQ(r.dict_over[3], "<< /Type /Page /Contents 4 0 R /Rotate 90 >>");
}

TEST(Writer, RewrittenPageKeepsOnlyItsNewContents) {
    // A page naming its content twice keeps neither old entry: the new one
    // takes the first one's place.
    WriterRun r(testutil::simple_pdf({"BT (a) Tj ET"}));
    r.rewrite_page(0, "new");
    r.override_dict(3, "<< /Type /Page /Contents 4 0 R /Rotate 90 /Contents [6 0 R] >>");
    std::string out = r.write();
    EXPECT_NE(out.find("3 0 obj\n<< /Type /Page /Contents 5 0 R /Rotate 90 >>\nendobj\n"),
              std::string::npos)
        << out;
    // A page without /Contents gets one before its closing ">>".
    WriterRun e(testutil::simple_pdf({"BT (a) Tj ET"}));
    e.rewrite_page(0, "new");
    e.override_dict(3, "<< /Type /Page /Rotate 90 >>");
    out = e.write();
    EXPECT_NE(out.find("3 0 obj\n<< /Type /Page /Rotate 90  /Contents 5 0 R >>\nendobj\n"),
              std::string::npos)
        << out;
}

TEST(Writer, OverridesReplaceDictionaryOrStreamData) {
    const std::string packed = testutil::zlib_compress("BT (Secret) Tj ET");
    WriterRun r(one_page_with(
        {{5, stream_body("/Type /XObject /Subtype /Form /Filter /FlateDecode", packed)},
         {6, stream_body("/Type /Metadata", "<x:xmpmeta/>")},
         {7, "<< /FT /Tx /V (Secret) >>"},
         {8, "<< /Q 1 >>"},
         {9, stream_body("/Subtype /Form /Filter [/AHx /Fl] /DecodeParms [null << /Predictor 12 >>]",
                         "78>")}}));
    r.override_stream(5, "BT (      ) Tj ET");
    r.override_stream(9, "q Q");
    r.override_dict(6, "<< /Type /Metadata /Length 12 >>");
    r.override_dict(7, "<< /FT /Tx >>");
    r.override_stream(8, "ignored: not a stream");
    std::string out = r.write();
    // A replaced stream is written compressed, whatever its filters were;
    // its old filters and their parameters go with the old data.
    const std::string z = compressed("BT (      ) Tj ET");
    EXPECT_NE(out.find("5 0 obj\n<< /Type /XObject /Subtype /Form /Length " +
                       std::to_string(z.size()) + "  /Filter /FlateDecode >>\nstream\n" + z +
                       "\nendstream\nendobj\n"),
              std::string::npos);
    EXPECT_NE(out.find("9 0 obj\n<< /Subtype /Form /Length " + std::to_string(compressed("q Q").size()) +
                       "  /Filter /FlateDecode >>"),
              std::string::npos)
        << out;
    // A stream keeps its data behind its replaced dictionary; any other
    // object is replaced whole.
    EXPECT_NE(out.find("6 0 obj\n<< /Type /Metadata /Length 12 >>\nstream\n<x:xmpmeta/>\nendstream"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("7 0 obj\n<< /FT /Tx >>\nendobj\n"), std::string::npos);
    EXPECT_NE(out.find("8 0 obj\n<< /Q 1 >>\n\nendobj\n"), std::string::npos);
    EXPECT_EQ(out.find("ignored"), std::string::npos);
    ASSERT_EQ(r.ranges.count, 2);
    EXPECT_EQ(r.range_bytes(0), z);
}

TEST(Writer, ObjectStreamMembersBecomePlainObjects) {
    const std::string members = "6 0 7 11 << /A 1 >> (seven)";
    std::string objstm = stream_body("/Type /ObjStm /N 2 /First 9 /Filter /FlateDecode",
                                     testutil::zlib_compress(members));
    WriterRun r(one_page_with({{5, objstm}}));
    std::string out = r.write();
    EXPECT_NE(out.find("6 0 obj\n<< /A 1 >>\nendobj\n7 0 obj\n(seven)\nendobj\n"),
              std::string::npos);
    EXPECT_EQ(out.find("ObjStm"), std::string::npos);
    EXPECT_EQ(out.find("5 0 obj"), std::string::npos);
    EXPECT_EQ(r.offsets[5], -1);
    EXPECT_EQ(r.ranges.count, 0);

    // A member is written as its one value: with an offset table that lies,
    // the text up to the next member holds more, which stays behind.
    WriterRun bad(one_page_with({{5, stream_body("/Type /ObjStm /N 2 /First 10 /Filter /FlateDecode",
                                                 testutil::zlib_compress("6 0 7 300 << /A 1 >> (seven)"))}}));
    out = bad.write();
    EXPECT_NE(out.find("6 0 obj\n<< /A 1 >>\nendobj\n"), std::string::npos) << out;
}

TEST(Writer, EmptyBodyAndBodyWithoutDictionary) {
    WriterRun r(one_page_with({{5, ""}, {6, "  [1 2 3]"}, {7, "42"}}));
    std::string out = r.write();
    EXPECT_NE(out.find("5 0 obj\n\nendobj\n6 0 obj\n[1 2 3]\n\nendobj\n7 0 obj\n42\n\nendobj\n"),
              std::string::npos);
}

// Framed streams give the same file whether the objects fit in the room in
// front of them (the streams are moved down behind the objects) or not (the
// writer spills to a block of its own mid-object and copies the streams
// after), whichever part is moved to join them: every room size from none
// to plenty, with overrides, an opaque
// stream, an unmodified page and empty rewritten content.
TEST(Writer, FramedStreamsGiveTheSameFileForEveryRoom) {
    WriterRun r(testutil::simple_pdf({"BT (one) Tj ET", "BT (two) Tj ET", "BT (three) Tj ET",
                                      "BT (four) Tj ET"},
                                     true));
    r.rewrite_page(0, "BT (   ) Tj ET\nq\n1.00 2.00 3.00 4.00 re f\nQ\n");
    r.rewrite_page(2, std::string(5000, 'x'));
    r.modified[3] = 1;  // rewritten to nothing
    r.override_dict(1, "<< /Type /Catalog /Pages 2 0 R /Extra (a longer replacement text) >>");
    const std::string plain = r.write();
    const std::vector<int64_t> offsets = r.offsets;
    const std::vector<int64_t> ranges(r.ranges.start, r.ranges.start + r.ranges.count);
    ASSERT_GT(r.ranges.count, 0);
    const int64_t objects = r.offsets[static_cast<size_t>(r.new_num[0])];  // where they end
    ASSERT_GT(objects, 0);
    std::vector<int64_t> rooms = {0, 1, 15, 16, 100, objects - 1, objects, objects + 1,
                                  objects + 2, 1 << 20};
    // Up to twice the objects' size: beyond it the objects move, below it
    // the streams do.
    for (int64_t room = 0; room < 2 * objects + 64; room += 7) rooms.push_back(room);
    for (int64_t room : rooms) {
        SCOPED_TRACE(room);
        EXPECT_EQ(r.write_framed(room), plain);
        EXPECT_EQ(r.offsets, offsets);
        EXPECT_EQ(r.framed_ranges, ranges);
    }
}

// A copied stream's /Length is the number of bytes written: a /Length that
// overruns the data, one that names an object, a missing one and a stream
// cut off by the end of the file all get the length of what is written, in
// the old entry's place; a right one leaves the dictionary as it was.
TEST(Writer, CopiedStreamLengthIsWhatIsWritten) {
    struct Case {
        const char *what;
        std::string object;   // object 5's body
        std::string tail;     // bytes after the whole file, if any
        std::string written;  // what must stand in the output
    } cases[] = {
        {"overrunning", "<< /Length 999999 >>\nstream\nabcdef\nendstream", "",
         "5 0 obj\n<< /Length 7 >>\nstream\nabcdef\n\nendstream\nendobj\n"},
        {"by reference", "<< /Length 6 0 R >>\nstream\nabcdef\nendstream", "",
         "5 0 obj\n<< /Length 6 >>\nstream\nabcdef\nendstream\nendobj\n"},
        {"missing", "<< /Type /XObject >>\nstream\nabcdef\nendstream", "",
         "<< /Type /XObject  /Length 7 >>\nstream\nabcdef\n\nendstream\nendobj\n"},
        {"right", "<< /Length 6 >>\nstream\nabcdef\nendstream", "",
         "5 0 obj\n<< /Length 6 >>\nstream\nabcdef\nendstream\nendobj\n"},
        {"cut off", "<< /Length 5 >>", "7 0 obj\n<< /Length 40 /Subtype /Image >>\nstream\nabc",
         "7 0 obj\n<< /Length 3 /Subtype /Image >>\nstream\nabc\nendstream\nendobj\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriterRun r(one_page_with({{5, c.object}, {6, "6"}}) + c.tail);
        const std::string out = r.write();
        EXPECT_NE(out.find(c.written), std::string::npos) << out;
    }
}

// A reference to an object the output does not hold (one the file never
// had, or one the redaction dropped) is written as null; references to
// objects it holds, and numbers in strings, names and comments, stay.
TEST(Writer, ReferencesToObjectsNotWrittenBecomeNull) {
    WriterRun r(one_page_with({
        {5, "<< /Type /XObject /A 6 0 R /B [99 0 R 7 0 R] /C (99 0 R) /D99 0 /E <3939> % 99 0 R\n"
            "/F 7 0 R>>"},
        {6, "[ 7 0 R 98 0 R ]"},
        {7, "<< /Type /Metadata >>"},
    }));
    r.drop[7] = 1;
    const std::string out = r.write();
    EXPECT_NE(out.find("<< /Type /XObject /A 6 0 R /B [null null] /C (99 0 R) /D99 0 /E <3939> "
                       "% 99 0 R\n/F null>>"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("6 0 obj\n[ null null ]"), std::string::npos) << out;
    EXPECT_NE(out.find("/Pages 2 0 R"), std::string::npos);
}

// The hand-made number formatting of the writers gives printf's digits,
// signs and zero padding, INT64_MIN and widths smaller than the number
// included.
TEST(Writer, NumberFormattingMatchesPrintf) {
    const int64_t values[] = {0, 7, -7, 9, 10, 99999, 100000, 1234567890, 12345678901,
                              -1234567890, INT64_MAX, INT64_MIN, INT64_MIN + 1};
    for (int64_t v : values) {
        for (int width : {1, 5, 10, 20}) {
            char want[64], got[64];
            std::snprintf(want, sizeof want, "%0*ld", width, static_cast<long>(v));
            const int n = fmt_int_padded(got, v, width);
            EXPECT_EQ(std::string(got, static_cast<size_t>(n)), want) << v << " width " << width;
        }
        char want[64], got[64];
        std::snprintf(want, sizeof want, "%ld", static_cast<long>(v));
        EXPECT_EQ(std::string(got, static_cast<size_t>(fmt_int(got, v))), want);
    }
    char head[kStreamHeaderMax + 1];
    EXPECT_STREQ((format_stream_header(head, 12, 3456, true), head),
                 "12 0 obj\n<< /Length 3456 /Filter /FlateDecode >>\nstream\n");
    const int hl = format_stream_header(head, INT64_MIN, INT64_MIN, false);
    EXPECT_EQ(hl, static_cast<int>(std::strlen(head)));
    EXPECT_STREQ(head, "-9223372036854775808 0 obj\n<< /Length -9223372036854775808 >>\nstream\n");
}

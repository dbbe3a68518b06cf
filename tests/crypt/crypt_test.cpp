// The decryption, on small files encrypted here: the token scanner's view
// of strings, the plain image (strings decrypted, streams decrypted under a
// true /Length, /Crypt filters taken out, the encryption dictionary and
// cross-reference streams left out), and each refusal with its message.
// The key derivation of every revision is checked against files another
// program encrypted (tests/corpus, tests/api/encrypted_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "crypt/open.h"
#include "crypt/syntax.h"
#include "inkveil.h"
#include "support/encryptor.h"
#include "support/testutil.h"

using namespace inkveil;
using testutil::Obj;
using testutil::Encryptor;
using testutil::hex;
using testutil::TempFile;

namespace {

const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// A page of two content streams (the second behind a per-stream /Crypt
// filter that leaves it in the clear), strings in a dictionary, an array
// object and a comment, a cross-reference stream, and the encryption
// dictionary as object 9.
std::vector<Obj> feature_objects(const Encryptor &e) {
    std::string c1 = testutil::zlib_compress("BT /F1 12 Tf 72 700 Td (a secret here) Tj ET\n");
    std::string c2 = testutil::zlib_compress("BT /F1 12 Tf 72 600 Td (one more secret) Tj ET\n");
    return {
        {1, "<< /Type /Catalog /Pages 2 0 R /Names 6 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 5 0 R] /MediaBox [0 0 612 792] >>"},
        {4, e.stream(4, "/Filter /FlateDecode", c1)},
        {5, "<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Type /CryptFilterDecodeParms /Name /Identity >> null]"
            " /Length " + std::to_string(c2.size()) + " >>\nstream\n" + c2 + "\nendstream"},
        {6, "<< /Kind % a comment (not a string\n /Fruit /A " + e.str(6, "nested (parens) and \\ back") +
                " /B [" + e.str(6, "in an array") + "] >>"},
        {7, "[ " + e.str(7, "a string object") + " 12 0 R ]"},
        {8, "<< /Type /XRef /W [1 2 1] /Size 10 /Length 4 >>\nstream\nabcd\nendstream"},
        {9, e.dict()},
    };
}

std::string image_of(const Document &doc) { return std::string(reinterpret_cast<const char *>(doc.data), doc.len); }

}  // namespace

TEST(CryptSyntax, StringsAreReadAsTheSyntaxSays) {
    struct Case {
        const char *text;
        const char *bytes;
        size_t len;
    } cases[] = {
        {"(plain)", "plain", 5},
        {"(a (nested) one)", "a (nested) one", 14},
        {"(esc \\( \\) \\\\ \\n\\r\\t\\b\\f)", "esc ( ) \\ \n\r\t\b\f", 15},
        {"(\\101\\0611\\7x)", "A11\7x", 5},
        {"(joined \\\nline)", "joined line", 11},
        {"(cr\r\nlf\rend)", "cr\nlf\nend", 9},
        {"(unknown \\q)", "unknown q", 9},
        {"(unclosed (still", "unclosed (still", 15},
        {"<48 65 6C6c6F>", "Hello", 5},
        {"<4142 4>", "AB@", 3},
        {"<>", "", 0},
    };
    for (const Case &c : cases) {
        std::string s = c.text;
        std::vector<Token> toks;
        tokenize(bytes(s), 0, static_cast<int64_t>(s.size()), &toks);
        ASSERT_EQ(toks.size(), 1u) << c.text;
        EXPECT_EQ(string_value(bytes(s), toks[0]), std::string(c.bytes, c.len)) << c.text;
    }
    // A "%" inside a string is content; a "(" inside a comment is not a
    // string; ">>" inside a string closes nothing.
    std::string s = "<< /A (50% off >>) % (no string\n /B <41> >>";
    std::vector<Token> toks;
    tokenize(bytes(s), 0, static_cast<int64_t>(s.size()), &toks);
    std::vector<TokKind> kinds;
    for (const Token &t : toks) kinds.push_back(t.kind);
    EXPECT_EQ(kinds, (std::vector<TokKind>{kTokDictOpen, kTokName, kTokString, kTokComment, kTokName, kTokHexString,
                                             kTokDictClose}));
    // Every byte survives the way back into a literal string.
    std::string all;
    for (int i = 0; i < 256; i++) all.push_back(static_cast<char>(i));
    std::string lit;
    append_literal(&lit, all);
    toks.clear();
    tokenize(bytes(lit), 0, static_cast<int64_t>(lit.size()), &toks);
    ASSERT_EQ(toks.size(), 1u);
    EXPECT_EQ(string_value(bytes(lit), toks[0]), all);
}

TEST(Crypt, PlainImageOfAnEncryptedFile) {
    struct Variant {
        const char *cfm, *strf;
    } variants[] = {{"AESV2", "StdCF"}, {"V2", "StdCF"}, {"AESV2", "Identity"}};
    for (const Variant &v : variants) {
        SCOPED_TRACE(std::string(v.cfm) + " strings " + v.strf);
        Encryptor e;
        e.cfm = v.cfm;
        e.strf = v.strf;
        TempFile f(testutil::build_pdf(feature_objects(e), e.trailer(9)));
        Document doc;
        ASSERT_EQ(doc_open(f.path(), &doc), 0) << g_err;
        EXPECT_EQ(doc.encryption.present, 0);
        EXPECT_EQ(doc.page_count, 1);
        std::string img = image_of(doc);
        // Decrypted strings are written as literal strings; strings in the
        // clear stay as the file wrote them.
        bool clear = std::string(v.strf) == "Identity";
        auto as_written = [&](const std::string &lit, const std::string &text) { return clear ? hex(text) : lit; };
        EXPECT_NE(img.find(as_written("(nested \\(parens\\) and \\\\ back)", "nested (parens) and \\ back")),
                  std::string::npos) << img;
        EXPECT_NE(img.find("[" + as_written("(in an array)", "in an array") + "]"), std::string::npos);
        EXPECT_NE(img.find("[ " + as_written("(a string object)", "a string object") + " 12 0 R ]"), std::string::npos);
        EXPECT_NE(img.find("% a comment (not a string"), std::string::npos);
        EXPECT_EQ(img.find("/Crypt"), std::string::npos);
        EXPECT_NE(img.find("/Filter [ /FlateDecode] /DecodeParms [null]"), std::string::npos) << img;
        EXPECT_EQ(img.find("/Encrypt"), std::string::npos);
        EXPECT_EQ(img.find("/XRef"), std::string::npos);
        EXPECT_EQ(img.find("/Standard"), std::string::npos);
        // Each stream is as long as its /Length says.
        const ObjectEntry *c = doc_find(&doc, 4);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->has_stream);
        size_t l = img.rfind("/Length ", static_cast<size_t>(c->stream_kw_off));
        EXPECT_EQ(std::stoll(img.substr(l + 8)), c->data_end - c->data_start);
        EXPECT_EQ(img.compare(static_cast<size_t>(c->data_end), 10, "\nendstream"), 0);

        EXPECT_EQ(inkveil_count_matches(f.path(), "secret"), 2) << inkveil_last_error();
        testutil::TempPath out;
        ASSERT_EQ(inkveil_text(f.path(), out.path(), "secret", 0, 0, 0), 1) << inkveil_last_error();
        EXPECT_EQ(inkveil_count_matches(out.path(), "secret"), 0);
        EXPECT_EQ(inkveil_count_matches(out.path(), "more"), 1);
        std::string written = testutil::read_file(out.path());
        EXPECT_EQ(written.find("/Encrypt"), std::string::npos);
    }
}

// An object stream's data is decrypted whole; its members' strings are not
// decrypted again.
TEST(Crypt, ObjectStreamMembersAreNotDecryptedTwice) {
    Encryptor e;
    std::string m1 = "<< /Type /Catalog /Pages 2 0 R /Lang (en-GB) >>";
    std::string m2 = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    std::string head = "1 0 2 " + std::to_string(m1.size() + 1) + " ";
    std::string objstm = head + m1 + " " + m2;
    std::vector<Obj> objs = {
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
        {4, e.stream(4, "", "BT (the secret) Tj ET")},
        {5, e.stream(5, "/Type /ObjStm /N 2 /First " + std::to_string(head.size()) + " /Filter /FlateDecode",
                     testutil::zlib_compress(objstm))},
        {9, e.dict()},
    };
    TempFile f(testutil::build_pdf(objs, e.trailer(9)));
    Document doc;
    ASSERT_EQ(doc_open(f.path(), &doc), 0) << g_err;
    EXPECT_EQ(doc.page_count, 1);
    const ObjectEntry *cat = doc_find(&doc, 1);
    ASSERT_NE(cat, nullptr);
    ASSERT_TRUE(cat->in_objstm);
    EXPECT_NE(std::string(reinterpret_cast<const char *>(cat->objstm_text), cat->objstm_text_len).find("(en-GB)"),
              std::string::npos);
    EXPECT_EQ(inkveil_count_matches(f.path(), "secret"), 1) << inkveil_last_error();
}

TEST(Crypt, RefusalsSayWhy) {
    Encryptor e;
    std::string u = hex(e.user_entry());
    Encryptor rot13;
    rot13.cfm = "Rot13";
    auto with_dict = [&](const std::string &dict, const std::string &stream5 = "") {
        std::vector<Obj> objs = feature_objects(e);
        objs.back().body = dict;
        if (!stream5.empty()) objs[4].body = stream5;
        return testutil::build_pdf(objs, e.trailer(9));
    };
    struct Case {
        std::string file;
        const char *message;  // after "<path> "
    } cases[] = {
        {with_dict("<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 >>"),
         "is encrypted with the /Adobe.PubSec security handler, which inkveil cannot open"},
        {with_dict("<< /Filter /Standard /V 3 /R 3 /O " + hex(e.o) + " /U " + u + " /P -4 >>"),
         "is encrypted with version 3 revision 3 of the standard security handler, which inkveil cannot open"},
        {with_dict("<< /Filter /Standard /V 5 /R 7 >>"),
         "is encrypted with version 5 revision 7 of the standard security handler, which inkveil cannot open"},
        {with_dict(rot13.dict()),
         "is encrypted with the crypt filter method /Rot13, which inkveil cannot open"},
        {with_dict("<< /Filter /Standard /V 4 /R 4 /U " + u + " /P -4 >>"),
         "has an encryption dictionary that cannot be read"},
        {with_dict("<< /Filter /Standard /V 2 /R 3 /Length 44 /O " + hex(e.o) + " /U " + u + " /P -4 >>"),
         "has an encryption dictionary that cannot be read"},
        {with_dict("<< /Filter /Standard /V 4 /R 4 /StmF /Missing /O " + hex(e.o) + " /U " + u + " /P -4 >>"),
         "has an encryption dictionary that cannot be read"},
        {with_dict("<< /Length 3 >>\nstream\nabc\nendstream"), "has an encryption dictionary that cannot be read"},
        // The user entry of another password.
        {with_dict(e.dict("/Ignored 1 ").replace(e.dict().find("/U <") + 4, 2, "00")),
         "is encrypted and needs a password to open"},
        {with_dict(e.dict(), "<< /Filter /Crypt /DecodeParms << /Name /Nope >> /Length 3 >>\nstream\nabc\nendstream"),
         "is encrypted and object 5 names the crypt filter /Nope, which the file does not define"},
    };
    for (const Case &c : cases) {
        TempFile f(c.file);
        Document doc;
        EXPECT_EQ(doc_open(f.path(), &doc), -1) << c.message;
        EXPECT_EQ(std::string(g_err), std::string(f.path()) + " " + c.message);
        EXPECT_EQ(doc.data, nullptr);
        EXPECT_EQ(doc.object_count, 0);
        EXPECT_EQ(inkveil_count_matches(f.path(), "secret"), -1);
        EXPECT_EQ(std::string(inkveil_last_error()), std::string(f.path()) + " " + c.message);
    }
    // An /Encrypt entry whose dictionary is missing altogether.
    TempFile f(testutil::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] >>"}},
                                   "/Root 1 0 R /Encrypt 8 0 R"));
    testutil::TempPath out;
    EXPECT_EQ(inkveil_text(f.path(), out.path(), "x", 0, 0, 0), 0);
    EXPECT_EQ(std::string(inkveil_last_error()),
              std::string(f.path()) + " has an encryption dictionary that cannot be read");
    EXPECT_FALSE(testutil::file_exists(out.path()));
}

// Cut or damaged, an encrypted file gives an answer or a message, never a
// crash, and never an output that still holds the text.
TEST(Crypt, DamagedEncryptedFilesAreHandled) {
    Encryptor e;
    std::string file = testutil::build_pdf(feature_objects(e), e.trailer(9));
    for (size_t cut = 16; cut < file.size(); cut += 7) {
        TempFile f(file.substr(0, cut));
        int n = inkveil_count_matches(f.path(), "secret");
        if (n < 0) {
            EXPECT_STRNE(inkveil_last_error(), "") << cut;
        }
    }
    for (size_t at = 0; at < file.size(); at += 5) {
        std::string bad = file;
        bad[at] = static_cast<char>(bad[at] ^ 0x21);
        TempFile f(bad);
        testutil::TempPath out;
        // (What a damaged page does to the output is the pipeline's
        // business: a page dictionary that no longer closes loses its page
        // in a plain file too.)
        if (inkveil_text(f.path(), out.path(), "secret", 0, 0, 0) == 1) {
            EXPECT_LE(inkveil_count_matches(out.path(), "secret"), 0) << at;
            EXPECT_EQ(testutil::read_file(out.path()).find("/Encrypt"), std::string::npos) << at;
        } else {
            EXPECT_STRNE(inkveil_last_error(), "") << at;
        }
    }
}

// Thousands of objects whose dictionaries never close all run to the one
// "endobj" at the end: the plain image would hold the file thousands of
// times over. The decryption refuses it instead, in linear time.
TEST(Crypt, OverlappingObjectsAreRefusedNotCopied) {
    Encryptor e;
    std::vector<Obj> objs = feature_objects(e);
    std::string file = testutil::build_pdf(objs, e.trailer(9));
    std::string bulk;
    for (int i = 0; i < 20000; i++) bulk += std::to_string(100 + i) + " 0 obj << /A [1 2 3\n";
    file.insert(file.find("xref"), bulk + "endobj\n");
    TempFile f(file);
    Document doc;
    EXPECT_EQ(doc_open(f.path(), &doc), -1);
    EXPECT_EQ(std::string(g_err), std::string(f.path()) + " is encrypted and too damaged to decrypt: its objects overlap");
}

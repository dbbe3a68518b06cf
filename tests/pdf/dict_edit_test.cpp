// Dictionary text editing: exact results of removing a key and of inserting
// before the closing ">>", including the cases that must leave the text
// alone and the boundary rules of what counts as the key.
#include "pdf/dict_edit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace inkveil;

char *heap_copy(const std::string &s) {
    char *p = static_cast<char *>(malloc(s.size() + 1));
    memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

std::string strip(const std::string &text, const char *key) {
    char *t = heap_copy(text);
    strip_dict_entry(t, key);
    std::string out(t);
    free(t);
    return out;
}

struct StripCase {
    const char *text;
    const char *key;
    const char *expected;
};

TEST(StripDictEntry, Cases) {
    const StripCase cases[] = {
        {"<< /FT /Tx /V (abc) /DV (xyz) >>", "V", "<< /FT /Tx /DV (xyz) >>"},
        // Only a whole name counts as the key.
        {"<< /Vx 1 /V 2 >>", "V", "<< /Vx 1 >>"},
        {"<< /V-1 3 >>", "V", "<< /V-1 3 >>"},
        {"<< /V+ 3 /V_ 4 /V2 5 >>", "V", "<< /V+ 3 /V_ 4 /V2 5 >>"},
        // One occurrence per call.
        {"<< /V 1 /V 2 >>", "V", "<< /V 2 >>"},
        // A reference goes whole; with no blank before the slash nothing
        // else is cut.
        {"<</V 12 0 R/FT/Tx>>", "V", "<</FT/Tx>>"},
        {"<< /Annots [4 0 R 5 0 R] /Type /Page >>", "Annots", "<< /Type /Page >>"},
        // A TAB before the slash goes; white space after the value stays.
        {"<<\t/V (a)\n/T (b)>>", "V", "<<\n/T (b)>>"},
        // Nested dictionaries are values too.
        {"<< /Metadata << /A 1 >> /B 2 >>", "Metadata", "<< /B 2 >>"},
        // Only the dictionary's own entries count: a nested dictionary's
        // key of the same name stays.
        {"<< /A << /V 1 >> /V 2 >>", "V", "<< /A << /V 1 >> >>"},
        {"<< /A [<< /V 1 >>] >>", "V", "<< /A [<< /V 1 >>] >>"},
        // Strings, hex strings and comments are stepped over: a key written
        // in one is never the entry removed, so no edit cuts a dictionary.
        {"<< /T (x /V y) /V 2 >>", "V", "<< /T (x /V y) >>"},
        {"<< /T (/Metadata <<) /Metadata 5 0 R >>", "Metadata", "<< /T (/Metadata <<) >>"},
        {"<< /T (a\\) /V b) /V 2 >>", "V", "<< /T (a\\) /V b) >>"},
        {"<< /T (/V) >>", "V", "<< /T (/V) >>"},
        {"<< /H <2F56> /V 2 >>", "V", "<< /H <2F56> >>"},
        {"<< % /V 1\n /V 2 >>", "V", "<< % /V 1\n >>"},
        {"<< /T (unclosed /V 2 >>", "V", "<< /T (unclosed /V 2 >>"},
        // A value that never closes (a damaged file) ends at the text's ">>".
        {"<< /Type /Page /V [6 0 R\xF4 >>", "V", "<< /Type /Page >>"},
        {"<< /V << /A 1 >>", "V", "<< >>"},
        // No text after the name, or only blanks: not a qualifying entry.
        {"<< /A 1 /V", "V", "<< /A 1 /V"},
        {"<< /A 1 /V \n", "V", "<< /A 1 /V \n"},
        // A value that cannot be delimited leaves the text alone, and
        // what stands inside it is no entry of the dictionary's own.
        {"<< /V [1 2", "V", "<< /V [1 2"},
        {"<< /V <</X 1", "V", "<< /V <</X 1"},
        {"<< /V <abc", "V", "<< /V <abc"},
        {"<< /V [1 2 /V 3", "V", "<< /V [1 2 /V 3"},
        // Absent key and text too short for the key.
        {"<< /A 1 >>", "Metadata", "<< /A 1 >>"},
        {"/V", "Metadata", "/V"},
        {"", "V", ""},
    };
    for (const StripCase &c : cases)
        EXPECT_EQ(strip(c.text, c.key), c.expected) << "text: " << c.text << " key: " << c.key;
}

TEST(StripDictEntry, KeyAtTheVeryEndOfAValue) {
    // The value ends at the end of the text: the tail that moves is just the NUL.
    EXPECT_EQ(strip("<< /A 1 /V 5", "V"), "<< /A 1");
    EXPECT_EQ(strip("<</V /X", "V"), "<<");
}

// The clean-up's strip reaches nested dictionaries; the writer's removal of
// duplicates after a set entry takes own entries only, from an offset on.
TEST(StripDictEntry, EverywhereAndFromAnOffset) {
    char *t = heap_copy("<< /AA 1 /A << /AA << /X 1 >> >> /T (/AA) /AA [2] >>");
    strip_dict_key_everywhere(t, "AA");
    EXPECT_STREQ(t, "<< /A << >> /T (/AA) >>");
    free(t);
    t = heap_copy("<< /Count 3 /K [<< /Count 1 >>] /Count 4 /Count 5 >>");
    strip_dict_entries_from(t, "Count", 9);
    EXPECT_STREQ(t, "<< /Count 3 /K [<< /Count 1 >>] >>");
    free(t);
}

struct AppendCase {
    const char *text;
    const char *insert;
    const char *expected;  // null: the same pointer comes back unchanged
};

TEST(DictAppendBeforeClose, Cases) {
    const AppendCase cases[] = {
        {"<< /A 1 >>", " /B 2", "<< /A 1  /B 2 >>"},
        {"<< /A 1 >>\n", " /B 2", "<< /A 1  /B 2 >>"},
        {"<< /A 1 >> \t\r\n", " /B 2", "<< /A 1  /B 2 >>"},
        {"<</A 1>>", " /Annots [ 4 0 R ]", "<</A 1 /Annots [ 4 0 R ] >>"},
        {">>", "X", "X >>"},
        {"<< >>", "", "<<  >>"},
        // Not ending in ">>": unchanged.
        {"<< /A 1 >> x", " /B 2", nullptr},
        {"<< /A 1 >", " /B 2", nullptr},
        {"<< /A 1", " /B 2", nullptr},
        // A control byte other than the blanks ends the walk.
        {"<< /A 1 >>\f", " /B 2", nullptr},
        {"<< /A 1 >>\x0b", " /B 2", nullptr},
        // Nothing but blanks after position 0, or too short to hold ">>".
        {">   ", " /B 2", nullptr},
        {">", " /B 2", nullptr},
        {"", " /B 2", nullptr},
    };
    for (const AppendCase &c : cases) {
        char *t = heap_copy(c.text);
        char *r = dict_append_before_close(t, c.insert);
        if (c.expected == nullptr) {
            EXPECT_EQ(r, t) << "text: " << c.text;
            EXPECT_STREQ(r, c.text);
        } else {
            EXPECT_STREQ(r, c.expected) << "text: " << c.text;
        }
        free(r);
    }
}

TEST(DictAppendBeforeClose, LongInsertIntoShortText) {
    std::string insert(5000, 'x');
    char *r = dict_append_before_close(heap_copy("<<>>"), insert.c_str());
    EXPECT_EQ(std::string(r), "<<" + insert + " >>");
    free(r);
}

}  // namespace

// The value of the first entry is replaced where it stands (a string holding
// the key is passed over); without one, the entry goes before the ">>".
TEST(DictSetEntry, Cases) {
    struct Case {
        std::string text;
        std::string expected;
        size_t value_end;
    } cases[] = {
        {"<< /Type /Page /Contents 4 0 R /Rotate 90 >>", "<< /Type /Page /Contents 9 0 R /Rotate 90 >>", 30},
        {"<< /Contents [4 0 R 5 0 R] >>", "<< /Contents 9 0 R >>", 18},
        {"<< /T (/Contents 4 0 R) /Contents 4 0 R >>", "<< /T (/Contents 4 0 R) /Contents 9 0 R >>", 39},
        // An inline annotation's /Contents (its note) is not the page's.
        {"<< /Annots [<< /Contents (a note) >>] /Contents 4 0 R >>",
         "<< /Annots [<< /Contents (a note) >>] /Contents 9 0 R >>", 53},
        {"<< /Annots [<< /Contents (a note) >>] >>", "<< /Annots [<< /Contents (a note) >>]  /Contents 9 0 R >>", 54},
        {"<< /Type /Page >>", "<< /Type /Page  /Contents 9 0 R >>", 31},
        {"<< /Type /Page", "<< /Type /Page", 0},  // no entry and no close: unchanged
        // A value that stood against its key (and the next token) keeps a
        // space from both, so neither runs into the new one.
        {"<</Type/Page/Contents[4 0 R]>>", "<</Type/Page/Contents 9 0 R>>", 27},
        {"<</Contents(x)true>>", "<</Contents 9 0 R true>>", 17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        bool oom = false;
        size_t end = 99;
        char *t = dict_set_entry(heap_copy(c.text), "Contents", "9 0 R", &oom, &end);
        EXPECT_EQ(std::string(t), c.expected);
        EXPECT_EQ(end, c.value_end);
        EXPECT_FALSE(oom);
        free(t);
    }
}

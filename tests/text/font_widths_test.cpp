// Tests of the standard-font width tables and of choosing one by font name:
// the entries other code depends on, the codes that must stay empty, and the
// substring rules of selection, including names that only look alike.

#include "text/font_widths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace inkveil {
namespace {

struct NamedTable {
    const char *font;
    const int16_t *table;
    bool latin;
};

const NamedTable kTables[] = {
    {"Courier", courier_widths, true},
    {"Courier-Bold", courier_bold_widths, true},
    {"Courier-Oblique", courier_oblique_widths, true},
    {"Courier-BoldOblique", courier_boldoblique_widths, true},
    {"Helvetica", helvetica_widths, true},
    {"Helvetica-Bold", helvetica_bold_widths, true},
    {"Helvetica-Oblique", helvetica_oblique_widths, true},
    {"Helvetica-BoldOblique", helvetica_boldoblique_widths, true},
    {"Times-Roman", times_roman_widths, true},
    {"Times-Bold", times_bold_widths, true},
    {"Times-Italic", times_italic_widths, true},
    {"Times-BoldItalic", times_bolditalic_widths, true},
    {"Symbol", symbol_widths, false},
    {"ZapfDingbats", zapfdingbats_widths, false},
};

// Codes whose widths are fixed exactly; every other part of the library that
// measures text (and its tests) relies on these.
const uint8_t kTellingCodes[12] = {0x20, 0x27, 0x41, 0x57, 0x60, 0x61,
                                   0x69, 0x6D, 0x80, 0x96, 0xAD, 0xE9};

struct TellingRow {
    const int16_t *table;
    const char *font;
    int16_t want[12];
};

const TellingRow kTelling[] = {
    {courier_widths, "Courier", {600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600}},
    {courier_bold_widths, "Courier-Bold", {600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600}},
    {courier_oblique_widths, "Courier-Oblique", {600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600}},
    {courier_boldoblique_widths, "Courier-BoldOblique", {600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600}},
    {helvetica_widths, "Helvetica", {278, 191, 667, 944, 333, 556, 222, 833, 556, 556, 584, 556}},
    {helvetica_bold_widths, "Helvetica-Bold", {278, 238, 722, 944, 333, 556, 278, 889, 556, 556, 584, 556}},
    {helvetica_oblique_widths, "Helvetica-Oblique", {278, 191, 667, 944, 333, 556, 222, 833, 556, 556, 584, 556}},
    {helvetica_boldoblique_widths, "Helvetica-BoldOblique", {278, 238, 722, 944, 333, 556, 278, 889, 556, 556, 584, 556}},
    {times_roman_widths, "Times-Roman", {250, 180, 722, 944, 333, 444, 278, 778, 500, 500, 564, 444}},
    {times_bold_widths, "Times-Bold", {250, 278, 722, 1000, 333, 500, 278, 833, 500, 500, 570, 444}},
    {times_italic_widths, "Times-Italic", {250, 214, 611, 833, 333, 500, 278, 722, 500, 500, 675, 444}},
    {times_bolditalic_widths, "Times-BoldItalic", {250, 278, 667, 889, 333, 500, 278, 778, 500, 500, 606, 444}},
    {symbol_widths, "Symbol", {250, 439, 722, 768, 500, 631, 329, 576, 0, 0, 603, 384}},
    {zapfdingbats_widths, "ZapfDingbats", {278, 790, 692, 776, 815, 789, 713, 873, 0, 0, 788, 836}},
};

TEST(FontWidthTables, TellingEntries) {
    for (const TellingRow &row : kTelling) {
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(row.table[kTellingCodes[i]], row.want[i])
                << row.font << " code 0x" << std::hex << int(kTellingCodes[i]);
        }
    }
}

// Which codes are empty and which carry a width, for every table. An empty
// entry where a width belongs would silently measure that glyph at half an
// em; a width where none belongs would misplace everything after it.
TEST(FontWidthTables, EmptyAndFilledCodes) {
    for (const NamedTable &t : kTables) {
        const bool symbol = t.table == symbol_widths;
        for (int c = 0; c < 256; ++c) {
            bool empty = c < 0x20 || c == 0x7F;
            if (t.latin) {
                empty = empty || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 ||
                        c == 0x9D || c == 0xA0;
            } else {
                const int last = symbol ? 0x9F : 0xA0;
                empty = empty || (c >= 0x80 && c <= last) || c == 0xF0 || c == 0xFF;
            }
            EXPECT_GE(t.table[c], 0) << t.font << " code " << c;
            if (empty) {
                EXPECT_EQ(t.table[c], 0) << t.font << " code " << c;
            } else if (t.latin || c <= 0x7E) {
                // The symbolic built-in encodings leave some high codes
                // unassigned, so only their printable range must be complete.
                EXPECT_GT(t.table[c], 0) << t.font << " code " << c;
            }
        }
    }
}

TEST(FontWidthTables, CourierIsMonospaced) {
    const int16_t *couriers[] = {courier_widths, courier_bold_widths, courier_oblique_widths,
                                 courier_boldoblique_widths};
    for (const int16_t *t : couriers) {
        for (int c = 0; c < 256; ++c) {
            if (t[c] != 0) {
                EXPECT_EQ(t[c], 600) << "code " << c;
            }
        }
        for (int c = 0x20; c <= 0x7E; ++c)
            EXPECT_DOUBLE_EQ(font_glyph_width(t, static_cast<uint8_t>(c)), 0.6) << "code " << c;
    }
}

// The 0xAD entry is the minus, not the hyphen: the two differ in every
// proportional family, so a table built from the hyphen would show here.
TEST(FontWidthTables, SoftHyphenIsNotHyphenWidth) {
    for (const NamedTable &t : kTables) {
        if (!t.latin || t.table[0x2D] == 600) continue;
        EXPECT_NE(t.table[0xAD], t.table[0x2D]) << t.font;
    }
}

struct SelectCase {
    const char *name;
    const int16_t *want;
};

TEST(FontSelectWidths, NamesToTables) {
    const SelectCase cases[] = {
        // Every standard name selects its own table.
        {"Courier", courier_widths},
        {"Courier-Bold", courier_bold_widths},
        {"Courier-Oblique", courier_oblique_widths},
        {"Courier-BoldOblique", courier_boldoblique_widths},
        {"Helvetica", helvetica_widths},
        {"Helvetica-Bold", helvetica_bold_widths},
        {"Helvetica-Oblique", helvetica_oblique_widths},
        {"Helvetica-BoldOblique", helvetica_boldoblique_widths},
        {"Times-Roman", times_roman_widths},
        {"Times-Bold", times_bold_widths},
        {"Times-Italic", times_italic_widths},
        {"Times-BoldItalic", times_bolditalic_widths},
        {"Symbol", symbol_widths},
        {"ZapfDingbats", zapfdingbats_widths},
        // Case is ignored, and surrounding text does not matter.
        {"courier-boldoblique", courier_boldoblique_widths},
        {"HELVETICA-BOLD", helvetica_bold_widths},
        {"ABCDEF+Helvetica-Bold", helvetica_bold_widths},
        {"xxTimes-Italicyy", times_italic_widths},
        // Unknown styles fall back to the family's plain table.
        {"Courier-Bold-Oblique", courier_bold_widths},
        {"Helvetica-Narrow-Bold", helvetica_widths},
        {"TimesNewRomanPS-BoldMT", times_roman_widths},
        {"Times", times_roman_widths},
        // Earlier entries of the order win over later ones.
        {"Times-Symbol", symbol_widths},
        {"ZapfDingbats-Courier", courier_widths},
        // No standard name inside: no table.
        {"Arial", nullptr},
        {"F1", nullptr},
        {"", nullptr},
        {"Helvetic", nullptr},
        {"Time", nullptr},
        // Escapes are not decoded before the test.
        {"Helvetica#2DBold", helvetica_widths},
        {"Cour#69er", nullptr},
    };
    for (const SelectCase &c : cases) {
        EXPECT_EQ(font_select_widths(c.name), c.want) << "name \"" << c.name << "\"";
    }
    EXPECT_EQ(font_select_widths(nullptr), nullptr);
}

// Names are looked at for 63 bytes at most: a standard name that ends on the
// 63rd byte is found, one that would end on the 64th is not.
TEST(FontSelectWidths, NameBound) {
    std::string fits = std::string(63 - 9, 'x') + "Helvetica";
    ASSERT_EQ(fits.size(), 63u);
    EXPECT_EQ(font_select_widths(fits.c_str()), helvetica_widths);

    std::string past = std::string(64 - 9, 'x') + "Helvetica";
    EXPECT_EQ(font_select_widths(past.c_str()), nullptr);

    // The bytes after the bound are not read: a 63-byte buffer without a
    // terminator is safe to pass.
    char raw[63];
    std::memset(raw, 'x', sizeof raw);
    std::memcpy(raw, "Courier", 7);
    EXPECT_EQ(font_select_widths(raw), courier_widths);
}

TEST(FontGlyphWidth, EntryOrHalfEm) {
    EXPECT_DOUBLE_EQ(font_glyph_width(helvetica_widths, 0x41), 0.667);
    EXPECT_DOUBLE_EQ(font_glyph_width(helvetica_widths, 0x81), 0.5);
    EXPECT_DOUBLE_EQ(font_glyph_width(helvetica_widths, 0x0A), 0.5);
    EXPECT_DOUBLE_EQ(font_glyph_width(times_bold_widths, 0x57), 1.0);
    EXPECT_DOUBLE_EQ(font_glyph_width(symbol_widths, 0x80), 0.5);
    for (int c = 0; c < 256; ++c)
        EXPECT_DOUBLE_EQ(font_glyph_width(nullptr, static_cast<uint8_t>(c)), 0.5);
    // Selection feeding measurement: a name with no standard font inside
    // measures every glyph at half an em.
    EXPECT_DOUBLE_EQ(font_glyph_width(font_select_widths("Arial"), 'W'), 0.5);
}

}  // namespace
}  // namespace inkveil

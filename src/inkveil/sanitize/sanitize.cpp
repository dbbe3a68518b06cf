// The hidden-information sanitiser. A redacted page can still give its text
// away through what travels beside it: the information dictionary, XMP
// metadata, embedded files, the name dictionary, annotations such as links
// and notes, bookmark titles and the values of form fields. This unit
// decides, once per redaction, which of those objects are left out (the drop
// map) and which dictionaries are written without the keys that carry them
// (the dictionary overrides). It never changes the Document. Anything it
// cannot read is left as it was; running out of memory, though, fails the
// whole redaction, because a redaction that reports success must not keep
// the hidden information it promised to remove.
//
// Scripts go too (the document's, the pages', the fields'), with the form
// data of /XFA, the private data of /PieceInfo and page thumbnails. Then
// only what the catalog still reaches is kept, and in a text redaction the
// search text is cleared out of every string of what is kept.
//
// The steps run in a fixed order because later ones read the decisions of
// earlier ones: the bookmark walk stops at anything already dropped, the
// page step keeps only references to objects that survive, the form-field
// step leaves dropped objects alone, the reachability walk reads the
// rewritten dictionaries, and the strings are cleared in what it kept.
#include "sanitize/sanitize.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/buf.h"
#include "base/error.h"
#include "decode/filter.h"
#include "pdf/objquery.h"
#include "pdf/scan.h"
#include "pdf/dict_edit.h"
#include "text/text_string.h"
#include "sanitize/reach.h"

namespace inkveil {

namespace {

// Annotation references considered per page. Pages with more are treated
// as if the array ended there.
constexpr int kMaxPageRefs = 8192;

// Bookmark objects a run drops at most, so that a huge or looping outline
// cannot make the walk unbounded.
constexpr int64_t kOutlineBudget = 100000;

// Each " %ld %ld R" of the rebuilt /Annots array needs at most 28 bytes (a
// space, 19 digits, a space, 5 digits of generation, " R"); the fixed part
// " /Annots [" + " ]" + NUL needs 13. 32 bytes per reference and 32 more
// cover both.
constexpr size_t kAnnotsBytesPerRef = 32;

struct Run {
    const Document *doc;
    uint8_t *drop;
    char **overrides;
    int64_t limit;
    bool *oom;  // set when an allocation failed
    // One byte per object number: 1 for the numbers of the page list, so
    // that asking whether an object is a page costs no walk of the list.
    const uint8_t *page_map;
    // The search text of a text redaction, else null.
    const TextPattern *pattern;
    unsigned keep = 0;  // KeepBits
    // One byte per entry of doc->objects (kFact bits), or null: the steps
    // ask the same few questions of every object several times over, and
    // on a file of 200,000 annotations scanning each dictionary again for
    // every question is most of the sanitiser's work.
    uint8_t *facts = nullptr;
};

// The bits of Run::facts. Each answer is exactly what obj_type and
// obj_name_is give for the entry; the doc never changes during a run.
constexpr uint8_t kFactTypeKnown = 1;   // the next four bits are set
constexpr uint8_t kFactPage = 2;        // obj_type 1
constexpr uint8_t kFactPages = 4;       // obj_type 2
constexpr uint8_t kFactCatalog = 8;     // a /Type /Catalog
constexpr uint8_t kFactFileLike = 16;   // a /Type /Metadata, /EmbeddedFile or /Filespec
constexpr uint8_t kFactWidgetKnown = 32;
constexpr uint8_t kFactWidget = 64;     // a /Subtype /Widget

// The kFactCatalog and kFactFileLike bits of e: one pass over its /Type
// values answering what obj_name_is would answer for each of the names.
uint8_t type_name_facts(const Document *doc, const ObjectEntry *e) {
    const uint8_t *buf;
    int64_t start, end;
    if (!obj_range(doc, e, &buf, &start, &end)) return 0;
    uint8_t facts = 0;
    for (int64_t v = after_key(buf, end, start, end, "Type"); v >= 0;
         v = after_key(buf, end, v, end, "Type")) {
        int64_t q = skip_ws(buf, end, v);
        if (q >= end || buf[q] != '/') continue;
        int64_t r = q + 1;
        while (r < end && !is_class_ws(buf[r]) && !is_delim(buf[r])) r++;
        const std::string_view name(reinterpret_cast<const char *>(buf + q + 1),
                                    static_cast<size_t>(r - (q + 1)));
        if (name == "Catalog") facts |= kFactCatalog;
        if (name == "Metadata" || name == "EmbeddedFile" || name == "Filespec") facts |= kFactFileLike;
    }
    return facts;
}

// The entry's facts with at least the bits of want known.
uint8_t facts_of(const Run &r, const ObjectEntry *e, uint8_t want) {
    const Document *doc = r.doc;
    const int64_t i = e - doc->objects;
    uint8_t scratch = 0;
    uint8_t *f = r.facts != nullptr && i >= 0 && i < doc->object_count ? &r.facts[i] : &scratch;
    if ((want & kFactTypeKnown) && !(*f & kFactTypeKnown)) {
        const int type = obj_type(doc, e);
        *f |= static_cast<uint8_t>(kFactTypeKnown | (type == 1 ? kFactPage : 0) |
                                   (type == 2 ? kFactPages : 0) | type_name_facts(doc, e));
    }
    if ((want & kFactWidgetKnown) && !(*f & kFactWidgetKnown))
        *f |= static_cast<uint8_t>(kFactWidgetKnown |
                                   (obj_name_is(doc, e, "Subtype", "Widget") ? kFactWidget : 0));
    return *f;
}

bool is_widget(const Run &r, const ObjectEntry *e) {
    return (facts_of(r, e, kFactWidgetKnown) & kFactWidget) != 0;
}

bool valid_num(const Run &r, int64_t n) { return n > 0 && n < r.limit; }

bool dropped(const Run &r, int64_t n) { return r.drop[n] != 0; }

// The text a rewrite of object n edits: its override when an earlier step
// (or pass) made one, so that those edits remain; else a fresh copy of the
// entry's dictionary. Null when neither can be had.
char *rewrite_base(const Run &r, const ObjectEntry *e, int64_t n);

// True when dict_append_before_close would accept the text: after trailing
// TAB, LF, CR and spaces it ends in ">>".
bool ends_in_close(const char *text) {
    size_t l = std::strlen(text);
    while (l > 1 && (text[l - 1] == ' ' || text[l - 1] == '\t' || text[l - 1] == '\n' ||
                     text[l - 1] == '\r'))
        l--;
    return l >= 2 && text[l - 1] == '>' && text[l - 2] == '>';
}

// A fresh copy of the entry's dictionary. obj_dict_text answers null both
// for an object without a closed dictionary and for memory that ran out;
// only the second is a failure.
char *copy_dict(const Run &r, const ObjectEntry *e) {
    char *text = obj_dict_text(r.doc, e);
    if (text == nullptr && obj_dict_closes(r.doc, e)) *r.oom = true;
    return text;
}

char *rewrite_base(const Run &r, const ObjectEntry *e, int64_t n) {
    if (r.overrides[n] != nullptr) return r.overrides[n];
    return copy_dict(r, e);
}

bool in_page_list(const Run &r, int64_t n) { return n > 0 && n < r.limit && r.page_map[n] != 0; }

// Step 1. The trailer's /Info sometimes names an object that is part of the
// document's structure (broken or hostile files do this); dropping it would
// break the file, so only a dictionary that is none of those goes.
// Whether object n may be dropped as an information dictionary: never the
// catalog, a page, a page-tree node or anything with /Kids.
bool droppable_info(const Run &r, int64_t n, const ObjectEntry **entry) {
    const Document *doc = r.doc;
    if (!valid_num(r, n) || n == doc->root_obj) return false;
    const ObjectEntry *e = doc_find(doc, n);
    if (e == nullptr) return false;
    const uint8_t facts = facts_of(r, e, kFactTypeKnown);
    if (facts & (kFactPage | kFactPages)) return false;
    if (in_page_list(r, n)) return false;
    if (obj_has_key(doc, e, "Kids")) return false;
    if (facts & kFactCatalog) return false;
    *entry = e;
    return true;
}

// Whether object n holds the document's structure: the catalog, a page or
// a page-tree node. (Unlike droppable_info, a /Kids of its own does not
// count: name trees have them.) A number without an entry holds nothing.
// Such an object is never dropped, whatever else its range seems to say: a
// dictionary left unclosed reads on into the objects after it, their
// /Type /Metadata or /Filespec included.
bool structural(const Run &r, int64_t n) {
    const Document *doc = r.doc;
    if (!valid_num(r, n)) return false;
    if (n == doc->root_obj) return true;
    const ObjectEntry *e = doc_find(doc, n);
    if (e == nullptr) return false;
    const uint8_t facts = facts_of(r, e, kFactTypeKnown);
    return (facts & (kFactPage | kFactPages)) != 0 || in_page_list(r, n) || (facts & kFactCatalog) != 0;
}

void drop_info_dict(const Run &r) {
    if (r.keep & kKeepMetadata) return;
    const ObjectEntry *e;
    if (droppable_info(r, r.doc->info_obj, &e)) r.drop[r.doc->info_obj] = 1;
    // The information dictionaries older revisions or other cross-reference
    // sections name are no longer reachable from anything written (see
    // drop_unreachable), unless a kept object refers to one.
}

// Whether a metadata stream may stay as it is when metadata is kept: it
// decodes, spells no character by a numeric reference (a match could hide
// behind "&#x53;") and holds no match in any reading. The packet is never
// rewritten: one that fails goes whole.
bool metadata_keepable(const Run &r, const ObjectEntry *e) {
    if (r.pattern == nullptr) return true;
    GrowBuf scratch;
    int64_t len = 0;
    int failed = 0;
    const uint8_t *bytes = decode_stream_obj(r.doc, e, &scratch, &len, "a metadata stream", kRefusalText, &failed);
    if (failed || bytes == nullptr) {
        clear_error();
        return false;
    }
    for (int64_t i = 0; i + 1 < len; i++)
        if (bytes[i] == '&' && bytes[i + 1] == '#') return false;
    return !bytes_hold_pattern(bytes, len, *r.pattern) && !text_strings_hold(bytes, len, *r.pattern);
}

// Step 2. Every metadata stream goes, not only the document's: images and
// fonts carry their own XMP. References to them are left dangling, which a
// reader treats as null.
void drop_metadata_and_files(const Run &r) {
    const Document *doc = r.doc;
    for (int32_t i = 0; i < doc->object_count; i++) {
        const ObjectEntry *e = &doc->objects[i];
        int64_t n = e->num;
        if (!valid_num(r, n) || structural(r, n)) continue;
        if (!(facts_of(r, e, kFactTypeKnown) & kFactFileLike)) continue;
        // Metadata may be kept; embedded files and file specifications go.
        if (obj_name_is(doc, e, "Type", "Metadata")) {
            if (!(r.keep & kKeepMetadata) || !metadata_keepable(r, e)) r.drop[n] = 1;
        } else {
            r.drop[n] = 1;
        }
    }
}

// Step 3. The name dictionary object and the root of its embedded-file
// tree. A name dictionary written inside the catalog goes with the catalog's
// /Names key in step 6.
void drop_name_dict(const Run &r, const ObjectEntry *catalog) {
    int64_t names = obj_ref_value(r.doc, catalog, "Names");
    if (!valid_num(r, names)) return;
    const ObjectEntry *e = doc_find(r.doc, names);
    if (e != nullptr) {
        int64_t files = obj_ref_value(r.doc, e, "EmbeddedFiles");
        if (valid_num(r, files) && !structural(r, files)) {
            r.drop[files] = 1;
        }
    }
    if (!structural(r, names)) r.drop[names] = 1;
}

// Whether the dictionary of object n, or of the object its key names, has
// a string that holds the search.
bool dict_strings_hold(const Run &r, const ObjectEntry *e) {
    if (r.pattern == nullptr || e == nullptr) return false;
    char *text = copy_dict(r, e);
    if (text == nullptr) return false;
    const bool holds = text_strings_hold(reinterpret_cast<const uint8_t *>(text),
                                         static_cast<int64_t>(std::strlen(text)), *r.pattern);
    std::free(text);
    return holds;
}

// An annotation the job keeps: a link (or any annotation, when all are
// kept) whose action does not point at the matched text.
bool kept_annotation(const Run &r, const ObjectEntry *a) {
    const bool link = obj_name_is(r.doc, a, "Subtype", "Link");
    if (!(r.keep & kKeepAnnotations) && !(link && (r.keep & kKeepLinks))) return false;
    const int64_t action = obj_ref_value(r.doc, a, "A");
    const ObjectEntry *act = valid_num(r, action) ? doc_find(r.doc, action) : nullptr;
    // Its own strings lose the matches in step 11; a target that holds them
    // (/A, /Dest or /PA written inline) is what the link is for, so it goes.
    for (const char *key : {"A", "Dest", "PA"}) {
        if (!link || r.pattern == nullptr) break;
        const uint8_t *buf = nullptr;
        int64_t end = 0;
        const int64_t at = obj_key_value(r.doc, a, key, &buf, &end);
        if (at < 0) continue;
        const int64_t stop = pdf_value_end(buf, end, at);
        if (stop > at && text_strings_hold(buf + at, stop - at, *r.pattern)) return false;
    }
    return !(act != nullptr && dict_strings_hold(r, act));
}

// Step 4. Widgets are the visible parts of form fields and stay (their
// values go in step 8); every other annotation can hold text of its own
// (notes, link targets, pop-ups) and is dropped.
void drop_annotations(const Run &r, int64_t *refs) {
    const Document *doc = r.doc;
    for (int64_t p = 0; p < doc->page_count; p++) {
        const ObjectEntry *page = doc_find(doc, doc->pages[p].num);
        if (page == nullptr) continue;
        int count = collect_refs_in_array(doc, page, refs, kMaxPageRefs);
        for (int i = 0; i < count; i++) {
            int64_t n = refs[i];
            if (!valid_num(r, n)) continue;
            const ObjectEntry *a = doc_find(doc, n);
            if (a == nullptr || dropped(r, n) || is_widget(r, a)) continue;
            if (kept_annotation(r, a)) continue;
            // A page, a page-tree node or the catalog in an /Annots array
            // (an unclosed array reads on into the objects after it) is no
            // annotation: dropping it would take a page out of the output.
            const ObjectEntry *plain;
            if (!droppable_info(r, n, &plain)) continue;
            r.drop[n] = 1;
            // What only this annotation used (its action, text, appearances,
            // an attached file) is reached from nothing written any more.
        }
    }
}

// Pushes n onto the walk stack when it is a link worth following. Returns
// false when the stack cannot grow.
bool push_link(const Run &r, int64_t n, int64_t **stack, size_t *len, size_t *cap) {
    if (!valid_num(r, n)) return true;
    if (*len == *cap) {
        size_t ncap = *cap ? *cap * 2 : 256;
        auto *grown = static_cast<int64_t *>(realloc(*stack, ncap * sizeof(int64_t)));
        if (grown == nullptr) return false;
        *stack = grown;
        *cap = ncap;
    }
    (*stack)[(*len)++] = n;
    return true;
}

// Step 5. The outline dictionary and every item reachable from it through
// /First and /Next, depth first: an item, then its children, then its next
// sibling. The drop map doubles as the visited set, so a link back to an
// item already taken ends there. The walk is iterative because a /Next
// chain can be as long as the budget. Pushing /Next before /First makes the
// whole child subtree come off the stack before the sibling, which is the
// same order a recursive walk would take. Should the stack be unable to
// grow, the walk ends with what it has dropped so far.
void drop_outlines(const Run &r, const ObjectEntry *catalog) {
    const Document *doc = r.doc;
    int64_t root = obj_ref_value(doc, catalog, "Outlines");
    if (!valid_num(r, root)) return;

    int64_t *stack = nullptr;
    size_t len = 0;
    size_t cap = 0;
    int64_t taken = 0;
    bool ok = push_link(r, root, &stack, &len, &cap);
    if (!ok) *r.oom = true;
    while (ok && len > 0 && taken < kOutlineBudget) {
        int64_t n = stack[--len];
        const ObjectEntry *e = doc_find(doc, n);
        if (e == nullptr || dropped(r, n)) continue;
        // A link to the catalog or into the page tree is no bookmark, and
        // nothing is followed from it: dropping it would lose the pages.
        const ObjectEntry *plain;
        if (!droppable_info(r, n, &plain)) continue;
        r.drop[n] = 1;
        taken++;
        ok = push_link(r, obj_ref_value(doc, e, "Next"), &stack, &len, &cap) &&
             push_link(r, obj_ref_value(doc, e, "First"), &stack, &len, &cap);
        if (!ok) *r.oom = true;
    }
    free(stack);
}

void strip_all(char *text, const char *key);

// Whether a bookmark's title is nothing but matches: once they are taken
// out, no letter or digit is left (spaces and punctuation do not make a
// title). A character past ASCII counts as a letter.
bool title_only_matches(const Run &r, const ObjectEntry *e) {
    const uint8_t *buf;
    int64_t end;
    const int64_t at = obj_key_value(r.doc, e, "Title", &buf, &end);
    if (at < 0 || at >= end || (buf[at] != '(' && buf[at] != '<')) return false;
    std::vector<uint8_t> t(4096);
    int64_t len = 0;
    decode_pdf_string(buf, end, at, t.data(), static_cast<int64_t>(t.size()), &len);
    if (len > static_cast<int64_t>(t.size())) return false;  // a long title says more than a term
    if (!bytes_hold_pattern(t.data(), len, *r.pattern)) return false;
    len = scrub_decoded(t.data(), len, *r.pattern);
    if (len < 0) {
        *r.oom = true;
        return false;
    }
    auto word = [](uint32_t c) {
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= 0x80 && c != 0xA0);
    };
    const bool utf16 = len >= 2 && t[0] == 0xFE && t[1] == 0xFF;
    for (int64_t i = utf16 ? 2 : 0; i < len; i += utf16 ? 2 : 1) {
        const uint32_t c = utf16 ? (static_cast<uint32_t>(t[static_cast<size_t>(i)]) << 8) |
                                       (i + 1 < len ? t[static_cast<size_t>(i + 1)] : 0)
                                 : t[static_cast<size_t>(i)];
        if (word(c) && !(utf16 && (c == 0x3000 || (c >= 0x2000 && c <= 0x200B)))) return false;
    }
    return true;
}

// Sets (value non-null) or removes /key in object n's text as written.
void set_outline_link(const Run &r, int64_t n, const char *key, const char *value) {
    const ObjectEntry *e = doc_find(r.doc, n);
    if (e == nullptr) return;
    char *text = rewrite_base(r, e, n);
    if (text == nullptr) return;
    if (value == nullptr) {
        strip_all(text, key);
    } else {
        size_t value_end = 0;
        text = dict_set_entry(text, key, value, r.oom, &value_end);
    }
    // rewrite_base answers the override itself when there is one, and
    // dict_set_entry has released it if it made a new text.
    r.overrides[n] = text;
}

// With bookmarks kept, a bookmark whose title is only the search goes
// (what it is for is the matched text) when it has no children; one with
// children keeps its place, its title cleared as any kept string, so that
// they keep theirs. Each outline node's chain of children is read as the
// file links it and written again without the bookmarks that go.
void prune_outline_titles(const Run &r, const ObjectEntry *catalog) {
    const Document *doc = r.doc;
    const int64_t root = obj_ref_value(doc, catalog, "Outlines");
    if (!valid_num(r, root) || r.pattern == nullptr) return;
    std::vector<uint8_t> seen(static_cast<size_t>(r.limit), 0);
    std::vector<int64_t> nodes{root};
    seen[static_cast<size_t>(root)] = 1;
    int64_t budget = kOutlineBudget;
    auto ref = [](int64_t n) { return std::to_string(n) + " 0 R"; };
    while (!nodes.empty() && budget > 0 && !*r.oom) {
        const int64_t node = nodes.back();
        nodes.pop_back();
        const ObjectEntry *ne = doc_find(doc, node);
        if (ne == nullptr) continue;
        std::vector<int64_t> chain, kept;
        for (int64_t c = obj_ref_value(doc, ne, "First"); valid_num(r, c) && !seen[static_cast<size_t>(c)] && budget > 0;
             budget--) {
            const ObjectEntry *ce = doc_find(doc, c);
            if (ce == nullptr || structural(r, c)) break;
            seen[static_cast<size_t>(c)] = 1;
            chain.push_back(c);
            c = obj_ref_value(doc, ce, "Next");
        }
        for (int64_t c : chain) {
            const ObjectEntry *ce = doc_find(doc, c);
            if (!obj_has_key(doc, ce, "First") && title_only_matches(r, ce)) {
                r.drop[c] = 1;
                continue;
            }
            kept.push_back(c);
            if (obj_has_key(doc, ce, "First")) nodes.push_back(c);
        }
        if (kept.size() == chain.size()) continue;
        for (size_t i = 0; i < kept.size(); i++) {
            set_outline_link(r, kept[i], "Prev", i > 0 ? ref(kept[i - 1]).c_str() : nullptr);
            set_outline_link(r, kept[i], "Next", i + 1 < kept.size() ? ref(kept[i + 1]).c_str() : nullptr);
        }
        set_outline_link(r, node, "First", kept.empty() ? nullptr : ref(kept.front()).c_str());
        set_outline_link(r, node, "Last", kept.empty() ? nullptr : ref(kept.back()).c_str());
        // The open count loses the items that went (a closed node's negative
        // count alike); a node left without children loses it.
        const uint8_t *buf;
        int64_t end;
        const int64_t at = obj_key_value(doc, ne, "Count", &buf, &end);
        int64_t p = at;
        const int64_t count = at >= 0 ? parse_int_at(buf, end, &p) : 0;
        const int64_t gone = static_cast<int64_t>(chain.size() - kept.size());
        const int64_t now = count > 0 ? std::max<int64_t>(0, count - gone) : std::min<int64_t>(0, count + gone);
        set_outline_link(r, node, "Count", kept.empty() || now == 0 ? nullptr : std::to_string(now).c_str());
    }
}

// Removes every "/key value" of the text (strip_dict_entry removes the
// first one only; a key repeated, or one in a dictionary nested inside,
// would otherwise stay).
void strip_all(char *text, const char *key) { strip_dict_key_everywhere(text, key); }

// Whether the action that begins at buf[pos] (an inline dictionary, or a
// reference to one) runs a script, or chains further actions through /Next
// that might.
bool action_runs_script(const Run &r, const uint8_t *buf, int64_t end, int64_t pos) {
    if (pos < 0 || pos >= end) return false;
    if (buf[pos] == '<') {
        int64_t close = rd_dict_close(buf, end, pos, end);
        if (close < 0) close = end;
        return find_name(buf, close, pos, close, "JavaScript") >= 0 ||
               find_name(buf, close, pos, close, "JS") >= 0 ||
               find_name(buf, close, pos, close, "Next") >= 0;
    }
    int64_t p = pos;
    int64_t num = parse_int_at(buf, end, &p);
    const ObjectEntry *a = valid_num(r, num) ? doc_find(r.doc, num) : nullptr;
    return a != nullptr && (obj_name_is(r.doc, a, "S", "JavaScript") || obj_has_key(r.doc, a, "JS") ||
                            obj_has_key(r.doc, a, "Next"));
}

// Step 6. The catalog is written from a fresh copy without the keys that
// lead to what steps 2, 3 and 5 dropped (and /PageMode, which would ask a
// reader to open the bookmarks that are gone), without its actions (an
// /OpenAction that is not a plain destination array, the /AA scripts) and
// without the private data of /PieceInfo; a form inside it loses its /XFA.
void rewrite_catalog(const Run &r, const ObjectEntry *catalog) {
    int64_t n = r.doc->root_obj;
    if (!valid_num(r, n)) return;
    char *text = copy_dict(r, catalog);
    if (text == nullptr) return;
    if (!(r.keep & kKeepMetadata)) strip_dict_entry(text, "Metadata");
    if (!(r.keep & kKeepBookmarks)) {
        strip_dict_entry(text, "Outlines");
        strip_dict_entry(text, "PageMode");
    }
    strip_dict_entry(text, "Names");
    const uint8_t *buf;
    int64_t end;
    int64_t open = obj_key_value(r.doc, catalog, "OpenAction", &buf, &end);
    if (open >= 0 && buf[open] != '[') strip_all(text, "OpenAction");
    for (const char *key : {"AA", "PieceInfo", "XFA", "NeedsRendering"}) strip_all(text, key);
    free(r.overrides[n]);
    r.overrides[n] = text;

    // A form dictionary of its own loses /XFA: the form data of the other
    // form technology, which readers fill from the fields that stay.
    int64_t form = obj_ref_value(r.doc, catalog, "AcroForm");
    const ObjectEntry *f = valid_num(r, form) && !structural(r, form) ? doc_find(r.doc, form) : nullptr;
    if (f != nullptr && obj_has_key(r.doc, f, "XFA")) {
        char *t = rewrite_base(r, f, form);
        if (t == nullptr) return;
        strip_all(t, "XFA");
        r.overrides[form] = t;
    }
}

// Whether an annotation reference survives: its object is in the file and
// not dropped.
bool annot_kept(const Run &r, int64_t n) {
    return valid_num(r, n) && !dropped(r, n) && doc_find(r.doc, n) != nullptr;
}

// The rebuilt /Annots array for the page's references that survive, under
// the generations the writer gives them; null when memory is short.
char *build_annots(const Run &r, const int64_t *refs, int count) {
    size_t kept = 0;
    for (int i = 0; i < count; i++)
        if (annot_kept(r, refs[i])) kept++;
    size_t size = kAnnotsBytesPerRef * kept + kAnnotsBytesPerRef;
    char *buf = static_cast<char *>(malloc(size));
    if (buf == nullptr) return nullptr;

    size_t used = static_cast<size_t>(snprintf(buf, size, " /Annots ["));
    for (int i = 0; i < count; i++) {
        int64_t n = refs[i];
        if (!annot_kept(r, n)) continue;
        const ObjectEntry *e = doc_find(r.doc, n);
        int64_t gen = writer_gen(e->gen);
        used += static_cast<size_t>(snprintf(buf + used, size - used, " %ld %ld R",
                                             static_cast<long>(n), static_cast<long>(gen)));
    }
    snprintf(buf + used, size - used, " ]");
    return buf;
}

// What a page loses besides dropped annotations: its metadata, its
// additional actions (scripts run on opening and closing it), the private
// data of /PieceInfo and its thumbnail image, a picture of the unredacted
// page.
const char *const kPageExtras[] = {"Metadata", "AA", "PieceInfo", "Thumb"};

// Step 7. A page loses the keys of kPageExtras, and its /Annots array is
// rebuilt from the references that survive, so that nothing points at a
// dropped annotation (or at one the file does not hold). The array is rebuilt even when nothing was dropped,
// which keeps the rule simple and the output uniform. A page without
// annotation references is only touched when it has one of those keys.
void rewrite_pages(const Run &r, int64_t *refs) {
    const Document *doc = r.doc;
    for (int64_t p = 0; p < doc->page_count; p++) {
        int64_t n = doc->pages[p].num;
        const ObjectEntry *page = doc_find(doc, n);
        if (page == nullptr || !valid_num(r, n)) continue;
        int count = collect_refs_in_array(doc, page, refs, kMaxPageRefs);
        bool extras = false;
        for (const char *key : kPageExtras) extras = extras || obj_has_key(doc, page, key);
        if (count == 0 && !extras) continue;

        char *text = rewrite_base(r, page, n);
        if (text == nullptr) continue;
        for (const char *key : kPageExtras) strip_all(text, key);
        if (count > 0) {
            strip_dict_entry(text, "Annots");
            char *annots = build_annots(r, refs, count);
            if (annots != nullptr) {
                // The old text may be released here; only the result is kept.
                // Getting back a text that ends in ">>" unchanged means the
                // new text could not be allocated. (A text that does not end
                // in ">>", such as a dictionary that never closed, is kept
                // as it is.)
                char *before = text;
                bool closes = ends_in_close(text);
                text = dict_append_before_close(text, annots);
                if (text == before && closes) *r.oom = true;
                free(annots);
            } else {
                *r.oom = true;
            }
        }
        r.overrides[n] = text;
    }
}

// Step 8. Field values, default values and rich-text values, in widgets and
// field dictionaries alike, and their scripts: the additional actions
// (keystroke, format, validate, calculate) and an action that runs a
// script when the widget is used. The fields themselves remain usable.
void strip_field_values(const Run &r) {
    const Document *doc = r.doc;
    for (int32_t i = 0; i < doc->object_count; i++) {
        const ObjectEntry *e = &doc->objects[i];
        int64_t n = e->num;
        if (!valid_num(r, n) || dropped(r, n)) continue;
        if (!is_widget(r, e) && !obj_has_key(doc, e, "FT")) continue;
        const uint8_t *buf = nullptr;
        int64_t end = 0;
        const int64_t action = obj_key_value(doc, e, "A", &buf, &end);
        const bool script = action_runs_script(r, buf, end, action);
        if (!script && !obj_has_key(doc, e, "V") && !obj_has_key(doc, e, "DV") &&
            !obj_has_key(doc, e, "RV") && !obj_has_key(doc, e, "AA"))
            continue;
        // A kept value stays when it is written in place (a string, a name,
        // an array of them), whose strings lose the matches in step 11; one
        // kept elsewhere (a stream, say) cannot be cleared, and goes.
        bool values_stay[3] = {false, false, false};
        static const char *const kValues[3] = {"V", "DV", "RV"};
        for (int k = 0; k < 3 && (r.keep & kKeepForms); k++) {
            const int64_t at = obj_key_value(doc, e, kValues[k], &buf, &end);
            values_stay[k] = at < 0 || buf[at] == '(' || buf[at] == '/' || buf[at] == '[' ||
                             (buf[at] == '<' && (at + 1 >= end || buf[at + 1] != '<'));
        }
        if (values_stay[0] && values_stay[1] && values_stay[2] && !script && !obj_has_key(doc, e, "AA")) continue;
        char *text = rewrite_base(r, e, n);
        if (text == nullptr) continue;
        for (int k = 0; k < 3; k++)
            if (!values_stay[k]) strip_dict_entry(text, kValues[k]);
        strip_all(text, "AA");
        if (script) strip_dict_entry(text, "A");
        r.overrides[n] = text;
    }
}

// Step 9. Additional actions and /PieceInfo private data wherever else they
// are (annotations kept, forms, images): a script and an application's
// private copy of the content have no place in a redacted file.
void strip_scripts_and_private_data(const Run &r) {
    const Document *doc = r.doc;
    for (int32_t i = 0; i < doc->object_count; i++) {
        const ObjectEntry *e = &doc->objects[i];
        int64_t n = e->num;
        if (!valid_num(r, n) || dropped(r, n)) continue;
        if (!obj_has_key(doc, e, "AA") && !obj_has_key(doc, e, "PieceInfo")) continue;
        char *text = rewrite_base(r, e, n);
        if (text == nullptr) continue;
        strip_all(text, "AA");
        strip_all(text, "PieceInfo");
        r.overrides[n] = text;
    }
}

// Step 10. Only what the output's catalog reaches is written: whatever the
// steps above cut off (the action of a dropped link, a bookmark's title
// string, an appearance, an attached file), orphans, objects no
// cross-reference section lists and objects an update freed.
void drop_unreachable(const Run &r) {
    std::vector<uint8_t> reach(static_cast<size_t>(r.limit), 0);
    ReachInput in{r.doc, r.drop, r.overrides, r.limit};
    in.info_root = (r.keep & kKeepMetadata) != 0;
    if (mark_reachable(in, reach.data()) < 0) {
        *r.oom = true;
        return;
    }
    for (int64_t n = 1; n < r.limit; n++)
        if (!reach[static_cast<size_t>(n)]) r.drop[n] = 1;
}

// Writes the NUL bytes of t as a reader would read them once the text is
// held as a NUL-terminated override: inside a literal string as the escape
// \000, elsewhere (where NUL is white space) as a space. Returns the new
// malloc'ed text, or null when memory ran out.
char *nul_free_text(const uint8_t *t, int64_t n) {
    int64_t nuls = 0;
    for (int64_t i = 0; i < n; i++) nuls += t[i] == 0;
    auto *out = static_cast<char *>(malloc(static_cast<size_t>(n + 3 * nuls + 1)));
    if (out == nullptr) return nullptr;
    int64_t o = 0;
    int64_t depth = 0;  // literal-string nesting
    for (int64_t i = 0; i < n; i++) {
        const uint8_t c = t[i];
        if (depth > 0 && c == '\\' && i + 1 < n && t[i + 1] != 0) {
            out[o++] = '\\';
            out[o++] = static_cast<char>(t[++i]);
            continue;
        }
        if (c == 0) {
            if (depth > 0) {
                std::memcpy(out + o, "\\000", 4);
                o += 4;
            } else {
                out[o++] = ' ';
            }
            continue;
        }
        if (c == '(') depth++;
        if (c == ')' && depth > 0) depth--;
        out[o++] = static_cast<char>(c);
    }
    out[o] = '\0';
    return out;
}

// Step 11. Every string of everything written that holds the search text
// loses the matched characters (a field name keeps the rest, so fields
// stay apart; a /PageLabels prefix, an optional-content group's name, a
// structure element's /Alt, /ActualText, /E and /T, a widget's caption and
// /Contents, a choice field's options, a link's URI), and a comment that
// holds it goes. PDF names are left as they are.
void scrub_strings(const Run &r) {
    const Document *doc = r.doc;
    const ReachInput in{doc, r.drop, r.overrides, r.limit};
    GrowBuf out;
    for (int32_t i = 0; i < doc->object_count && !*r.oom; i++) {
        const ObjectEntry *e = &doc->objects[i];
        const int64_t n = e->num;
        if (!valid_num(r, n) || dropped(r, n)) continue;
        const uint8_t *t;
        int64_t len;
        if (!written_text(in, e, &t, &len) || !text_strings_hold(t, len, *r.pattern)) continue;
        buf_free(&out);
        if (scrub_text_strings(t, len, *r.pattern, &out) < 0) {
            *r.oom = true;
            return;
        }
        char *text = nul_free_text(out.data, out.length);
        if (text == nullptr) {
            *r.oom = true;
            return;
        }
        free(r.overrides[n]);
        r.overrides[n] = text;
    }
}

}  // namespace

int sanitize_hidden_info(const Document *doc, uint8_t *drop, char **overrides, int64_t limit) {
    return sanitize_hidden_info_keeping(doc, drop, overrides, limit, 0, nullptr);
}

int sanitize_hidden_info_keeping(const Document *doc, uint8_t *drop, char **overrides, int64_t limit,
                                 unsigned keep, const TextPattern *pattern) {
    assert(doc != nullptr && drop != nullptr && overrides != nullptr);
    bool oom = false;
    try {
        std::vector<uint8_t> page_map(static_cast<size_t>(limit > 0 ? limit : 1), 0);
        for (int64_t i = 0; i < doc->page_count; i++) {
            int64_t n = doc->pages[i].num;
            if (n > 0 && n < limit) page_map[static_cast<size_t>(n)] = 1;
        }
        std::vector<uint8_t> facts(static_cast<size_t>(doc->object_count > 0 ? doc->object_count : 1), 0);
        const Run r{doc, drop, overrides, limit, &oom, page_map.data(), pattern, keep, facts.data()};
        const ObjectEntry *catalog = doc->root_obj > 0 ? doc_find(doc, doc->root_obj) : nullptr;
        std::unique_ptr<int64_t, decltype(&free)> refs(
            static_cast<int64_t *>(malloc(kMaxPageRefs * sizeof(int64_t))), &free);
        if (refs == nullptr) oom = true;

        // Steps 1 to 9. Without a catalog there is no name dictionary, outline
        // or catalog to treat; without the scratch array the annotation and page
        // steps are passed over.
        drop_info_dict(r);                                         // 1
        drop_metadata_and_files(r);                                // 2
        if (catalog != nullptr) drop_name_dict(r, catalog);        // 3
        if (refs != nullptr) drop_annotations(r, refs.get());      // 4
        if (catalog != nullptr && !(keep & kKeepBookmarks)) drop_outlines(r, catalog);  // 5
        if (catalog != nullptr && (keep & kKeepBookmarks)) prune_outline_titles(r, catalog);
        if (catalog != nullptr) rewrite_catalog(r, catalog);       // 6
        if (refs != nullptr) rewrite_pages(r, refs.get());         // 7
        strip_field_values(r);                                     // 8
        strip_scripts_and_private_data(r);                         // 9
    } catch (const std::bad_alloc &) {
        // A work list that could not grow: what was marked so far is not the
        // whole of the hidden information, so nothing may be written.
        oom = true;
    }
    if (oom) {
        set_error("out of memory removing hidden information " INKVEIL_DASH " no output written");
        return -1;
    }
    return 0;
}

int sanitize_unreachable(const Document *doc, uint8_t *drop, char **overrides, int64_t limit,
                         const char *search) {
    TextPattern pattern;
    const bool text = search != nullptr && search[0] != '\0';
    if (text && text_pattern_init(&pattern, search) < 0) {
        set_error("out of memory removing hidden information " INKVEIL_DASH " no output written");
        return -1;
    }
    return sanitize_unreachable_pattern(doc, drop, overrides, limit, text ? &pattern : nullptr);
}

int sanitize_unreachable_pattern(const Document *doc, uint8_t *drop, char **overrides, int64_t limit,
                                 const TextPattern *pattern, unsigned keep) {
    assert(doc != nullptr && drop != nullptr && overrides != nullptr);
    bool oom = false;
    try {
        const Run r{doc, drop, overrides, limit, &oom, nullptr, pattern, keep};
        if (!oom) drop_unreachable(r);                             // 10
        if (!oom && r.pattern != nullptr) scrub_strings(r);        // 11
    } catch (const std::bad_alloc &) {
        oom = true;
    }
    if (oom) {
        set_error("out of memory removing hidden information " INKVEIL_DASH " no output written");
        return -1;
    }
    return 0;
}

}  // namespace inkveil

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
// The steps run in a fixed order because later ones read the decisions of
// earlier ones: the bookmark walk stops at anything already dropped, the
// page step keeps only references to objects that survive, and
// the form-field step leaves dropped objects alone.
#include "sanitize/sanitize.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/error.h"
#include "pdf/objquery.h"
#include "pdf/scan.h"
#include "pdf/dict_edit.h"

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
    // Objects to drop only if nothing that stays refers to them: what hidden
    // objects used (an action, a title string, an appearance, a file) may be
    // shared with a part of the document that is kept.
    uint8_t *candidate;
    // One byte per object number: 1 for the numbers of the page list, so
    // that asking whether an object is a page costs no walk of the list.
    const uint8_t *page_map;
};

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
    int type = obj_type(doc, e);
    if (type == 1 || type == 2) return false;
    if (in_page_list(r, n)) return false;
    if (obj_has_key(doc, e, "Kids")) return false;
    if (obj_name_is(doc, e, "Type", "Catalog")) return false;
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
    return e != nullptr && (obj_type(doc, e) != 0 || in_page_list(r, n) ||
                            obj_name_is(doc, e, "Type", "Catalog"));
}

// Drops object n when it is plain data (see droppable_info): the action of
// a dropped link, the title string of a bookmark, the appearance of a
// dropped annotation, the file of a dropped Filespec dictionary. Such
// objects would otherwise stay in the output, unreferenced but readable.
void drop_data(const Run &r, int64_t n) {
    const ObjectEntry *e;
    if (droppable_info(r, n, &e)) r.candidate[n] = 1;
}

// The embedded file streams a Filespec dictionary holds in its /EF
// dictionary (inline, or an object of its own), which some producers write
// without /Type /EmbeddedFile.
void drop_filespec_files(const Run &r, const ObjectEntry *fs) {
    const Document *doc = r.doc;
    const ObjectEntry *ef = fs;
    int64_t ef_num = obj_ref_value(doc, fs, "EF");
    if (valid_num(r, ef_num)) {
        if (const ObjectEntry *d = doc_find(doc, ef_num); d != nullptr && !d->has_stream) {
            drop_data(r, ef_num);
            ef = d;
        }
    }
    for (const char *key : {"F", "UF"}) {
        int64_t n = obj_ref_value(doc, ef, key);
        const ObjectEntry *f = valid_num(r, n) ? doc_find(doc, n) : nullptr;
        if (f != nullptr && f->has_stream) drop_data(r, n);
    }
}

void drop_info_dict(const Run &r) {
    const ObjectEntry *e;
    if (droppable_info(r, r.doc->info_obj, &e)) r.drop[r.doc->info_obj] = 1;
    // The information dictionaries older revisions or other cross-reference
    // sections name go as well, provided they still look like one (a number
    // an old trailer gave may since have been reused for something else).
    static const char *const kInfoKeys[] = {"Title",   "Author",       "Subject", "Keywords",
                                            "Creator", "Producer",     "CreationDate",
                                            "ModDate", "Trapped"};
    for (int64_t n : r.doc->other_info) {
        if (!droppable_info(r, n, &e) || e->has_stream || obj_has_key(r.doc, e, "Type")) continue;
        for (const char *key : kInfoKeys) {
            if (obj_has_key(r.doc, e, key)) {
                r.candidate[n] = 1;
                break;
            }
        }
    }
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
        if (obj_name_is(doc, e, "Type", "Metadata") || obj_name_is(doc, e, "Type", "EmbeddedFile")) {
            r.drop[n] = 1;
        } else if (obj_name_is(doc, e, "Type", "Filespec")) {
            r.drop[n] = 1;
            drop_filespec_files(r, e);
        }
    }
}

// Step 3. The name dictionary object and the root of its embedded-file
// tree. A name dictionary written inside the catalog goes with the catalog's
// /Names key in step 6.
// The references "N G R" of the array that follows /key in the entry's
// dictionary range, appended to out.
void array_refs(const Document *doc, const ObjectEntry *e, const char *key,
                std::vector<int64_t> *out) {
    const uint8_t *buf = nullptr;
    int64_t end = 0;
    int64_t pos = obj_key_value(doc, e, key, &buf, &end);
    if (pos < 0 || buf[pos] != '[') return;
    pos++;
    // The keys of a name tree's /Names array are strings, stepped over whole.
    for (int64_t n; (n = next_ref(buf, end, &pos, RefList::array)) > 0;) out->push_back(n);
}

// The embedded-files name tree below its root: intermediate nodes through
// /Kids, Filespec dictionaries through /Names. Bounded like the outline walk.
void drop_embedded_files_tree(const Run &r, int64_t root) {
    const Document *doc = r.doc;
    std::vector<int64_t> stack{root};
    std::vector<uint8_t> seen(static_cast<size_t>(r.limit), 0);
    int64_t taken = 0;
    while (!stack.empty() && taken < kOutlineBudget) {
        int64_t n = stack.back();
        stack.pop_back();
        const ObjectEntry *e = valid_num(r, n) ? doc_find(doc, n) : nullptr;
        if (e == nullptr || seen[static_cast<size_t>(n)]) continue;  // also ends any cycle
        seen[static_cast<size_t>(n)] = 1;
        if (n != root) drop_data(r, n);
        taken++;
        std::vector<int64_t> kids, specs;
        array_refs(doc, e, "Kids", &kids);
        array_refs(doc, e, "Names", &specs);
        for (int64_t s : specs) {
            const ObjectEntry *file = valid_num(r, s) ? doc_find(doc, s) : nullptr;
            if (file == nullptr) continue;
            drop_data(r, s);
            drop_filespec_files(r, file);
        }
        for (int64_t k : kids) {
            const ObjectEntry *kid = valid_num(r, k) ? doc_find(doc, k) : nullptr;
            if (kid == nullptr || k == doc->root_obj || obj_type(doc, kid) != 0 ||
                in_page_list(r, k) || obj_name_is(doc, kid, "Type", "Catalog"))
                continue;
            stack.push_back(k);
        }
    }
}

void drop_name_dict(const Run &r, const ObjectEntry *catalog) {
    int64_t names = obj_ref_value(r.doc, catalog, "Names");
    if (!valid_num(r, names)) return;
    const ObjectEntry *e = doc_find(r.doc, names);
    if (e != nullptr) {
        int64_t files = obj_ref_value(r.doc, e, "EmbeddedFiles");
        if (valid_num(r, files) && !structural(r, files)) {
            r.drop[files] = 1;
            drop_embedded_files_tree(r, files);
        }
    }
    if (!structural(r, names)) r.drop[names] = 1;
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
            if (a == nullptr || dropped(r, n) || obj_name_is(doc, a, "Subtype", "Widget")) continue;
            // A page, a page-tree node or the catalog in an /Annots array
            // (an unclosed array reads on into the objects after it) is no
            // annotation: dropping it would take a page out of the output.
            const ObjectEntry *plain;
            if (!droppable_info(r, n, &plain)) continue;
            r.drop[n] = 1;
            // What only this annotation used: its action, its text, its
            // appearance streams, an attached file.
            for (const char *key : {"A", "Contents", "N", "D", "R"}) drop_data(r, obj_ref_value(doc, a, key));
            int64_t fs = obj_ref_value(doc, a, "FS");
            if (const ObjectEntry *file = valid_num(r, fs) ? doc_find(doc, fs) : nullptr) {
                drop_data(r, fs);
                drop_filespec_files(r, file);
            }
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
        // A bookmark's title may be a string object of its own, and its
        // action a dictionary of its own.
        drop_data(r, obj_ref_value(doc, e, "Title"));
        drop_data(r, obj_ref_value(doc, e, "A"));
        ok = push_link(r, obj_ref_value(doc, e, "Next"), &stack, &len, &cap) &&
             push_link(r, obj_ref_value(doc, e, "First"), &stack, &len, &cap);
        if (!ok) *r.oom = true;
    }
    free(stack);
}

// Step 6. The catalog is written from a fresh copy without the keys that
// lead to what steps 2, 3 and 5 dropped (and /PageMode, which would ask a
// reader to open the bookmarks that are gone).
void rewrite_catalog(const Run &r, const ObjectEntry *catalog) {
    int64_t n = r.doc->root_obj;
    if (!valid_num(r, n)) return;
    char *text = copy_dict(r, catalog);
    if (text == nullptr) return;
    strip_dict_entry(text, "Metadata");
    strip_dict_entry(text, "Outlines");
    strip_dict_entry(text, "PageMode");
    strip_dict_entry(text, "Names");
    free(r.overrides[n]);
    r.overrides[n] = text;
}

// The rebuilt /Annots array for the page's references that survive, under
// the generations the writer gives them; null when memory is short.
char *build_annots(const Run &r, const int64_t *refs, int count) {
    size_t kept = 0;
    for (int i = 0; i < count; i++)
        if (valid_num(r, refs[i]) && !dropped(r, refs[i])) kept++;
    size_t size = kAnnotsBytesPerRef * kept + kAnnotsBytesPerRef;
    char *buf = static_cast<char *>(malloc(size));
    if (buf == nullptr) return nullptr;

    size_t used = static_cast<size_t>(snprintf(buf, size, " /Annots ["));
    for (int i = 0; i < count; i++) {
        int64_t n = refs[i];
        if (!valid_num(r, n) || dropped(r, n)) continue;
        const ObjectEntry *e = doc_find(r.doc, n);
        int64_t gen = e != nullptr ? writer_gen(e->gen) : 0;
        used += static_cast<size_t>(snprintf(buf + used, size - used, " %ld %ld R",
                                             static_cast<long>(n), static_cast<long>(gen)));
    }
    snprintf(buf + used, size - used, " ]");
    return buf;
}

// Step 7. A page loses its own /Metadata key, and its /Annots array is
// rebuilt from the references that survive, so that nothing points at a
// dropped annotation. The array is rebuilt even when nothing was dropped,
// which keeps the rule simple and the output uniform. A page without
// annotation references is only touched when it has /Metadata.
void rewrite_pages(const Run &r, int64_t *refs) {
    const Document *doc = r.doc;
    for (int64_t p = 0; p < doc->page_count; p++) {
        int64_t n = doc->pages[p].num;
        const ObjectEntry *page = doc_find(doc, n);
        if (page == nullptr || !valid_num(r, n)) continue;
        int count = collect_refs_in_array(doc, page, refs, kMaxPageRefs);
        if (count == 0 && !obj_has_key(doc, page, "Metadata")) continue;

        char *text = rewrite_base(r, page, n);
        if (text == nullptr) continue;
        strip_dict_entry(text, "Metadata");
        if (count > 0) {
            strip_dict_entry(text, "Annots");
            char *annots = build_annots(r, refs, count);
            if (annots != nullptr) {
                // The old text may be released here; only the result is kept.
                // Getting back a text that ends in ">>" unchanged means the
                // new text could not be allocated. (A removal can cut
                // through the closing ">>" when the key stood inside a
                // string; such a text is kept as it is.)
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
// field dictionaries alike; the fields themselves remain usable.
void strip_field_values(const Run &r) {
    const Document *doc = r.doc;
    for (int32_t i = 0; i < doc->object_count; i++) {
        const ObjectEntry *e = &doc->objects[i];
        int64_t n = e->num;
        if (!valid_num(r, n) || dropped(r, n)) continue;
        if (!obj_name_is(doc, e, "Subtype", "Widget") && !obj_has_key(doc, e, "FT")) continue;
        if (!obj_has_key(doc, e, "V") && !obj_has_key(doc, e, "DV") && !obj_has_key(doc, e, "RV"))
            continue;
        char *text = rewrite_base(r, e, n);
        if (text == nullptr) continue;
        strip_dict_entry(text, "V");
        strip_dict_entry(text, "DV");
        strip_dict_entry(text, "RV");
        r.overrides[n] = text;
    }
}

// Calls f(n) for every "n g R" in a text: one forward pass, each reference
// read at its object number (strings are not told apart, so a reference
// written inside one counts too, which only keeps more).
template <typename F>
void each_ref(const uint8_t *b, int64_t start, int64_t end, F f) {
    int64_t i = start;
    while (i < end) {
        if (!is_digit(b[i]) || (i > start && (is_digit(b[i - 1]) || is_alnum(b[i - 1]) || b[i - 1] == '.'))) {
            i++;
            continue;
        }
        int64_t j = i;
        while (j < end && is_digit(b[j])) j++;
        int64_t num_end = j;
        int64_t k = j;
        while (k < end && is_pdf_ws(b[k])) k++;
        if (k == j || k >= end || !is_digit(b[k])) {
            i = num_end;
            continue;
        }
        while (k < end && is_digit(b[k])) k++;
        while (k < end && is_pdf_ws(b[k])) k++;
        if (k < end && b[k] == 'R' && (k + 1 == end || is_class_ws(b[k + 1]) || is_delim(b[k + 1]))) {
            int64_t pos = i;
            int64_t n = parse_int_at(b, num_end, &pos);
            if (n > 0) f(n);
            i = k + 1;
        } else {
            i = num_end;
        }
    }
}

// Calls f for every reference in what the output writes of the entry: its
// dictionary override, or its own text (a member's text, a dictionary, or
// the body of an object without one; stream data holds no references).
template <typename F>
void refs_of(const Run &r, const ObjectEntry *e, F f) {
    int64_t n = e->num;
    if (valid_num(r, n) && r.overrides[n] != nullptr) {
        const uint8_t *t = reinterpret_cast<const uint8_t *>(r.overrides[n]);
        each_ref(t, 0, static_cast<int64_t>(std::strlen(r.overrides[n])), f);
        return;
    }
    const uint8_t *buf;
    int64_t start, end;
    if (obj_range(r.doc, e, &buf, &start, &end)) {
        each_ref(buf, start, end, f);
        return;
    }
    const Document *doc = r.doc;
    int64_t obj = find_kw(doc->data, doc->len, e->header_off, "obj");
    int64_t stop = e->endobj_off >= 0 && e->endobj_off <= doc->len ? e->endobj_off : doc->len;
    if (obj >= 0 && obj + 3 <= stop) each_ref(doc->data, obj + 3, stop, f);
}

// Drops the candidates that nothing kept refers to. Objects that stay are
// scanned for references; a candidate they name stays too, and what it
// names is then scanned in turn.
void resolve_candidates(const Run &r) {
    const Document *doc = r.doc;
    std::vector<int64_t> rescued;
    auto keep = [&](int64_t m) {
        if (m > 0 && m < r.limit && r.candidate[m] && !r.drop[m]) {
            r.candidate[m] = 0;
            rescued.push_back(m);
        }
    };
    for (int32_t i = 0; i < doc->object_count; i++) {
        const ObjectEntry *e = &doc->objects[i];
        int64_t n = e->num;
        if (valid_num(r, n) && (r.drop[n] || r.candidate[n])) continue;
        refs_of(r, e, keep);
    }
    while (!rescued.empty()) {
        int64_t m = rescued.back();
        rescued.pop_back();
        if (const ObjectEntry *e = doc_find(doc, m)) refs_of(r, e, keep);
    }
    for (int64_t n = 1; n < r.limit; n++)
        if (r.candidate[n]) r.drop[n] = 1;
}

}  // namespace

int sanitize_hidden_info(const Document *doc, uint8_t *drop, char **overrides, int64_t limit) {
    assert(doc != nullptr && drop != nullptr && overrides != nullptr);
    bool oom = false;
    try {
        std::vector<uint8_t> candidate(static_cast<size_t>(limit > 0 ? limit : 1), 0);
        std::vector<uint8_t> page_map(static_cast<size_t>(limit > 0 ? limit : 1), 0);
        for (int64_t i = 0; i < doc->page_count; i++) {
            int64_t n = doc->pages[i].num;
            if (n > 0 && n < limit) page_map[static_cast<size_t>(n)] = 1;
        }
        const Run r{doc, drop, overrides, limit, &oom, candidate.data(), page_map.data()};
        const ObjectEntry *catalog = doc->root_obj > 0 ? doc_find(doc, doc->root_obj) : nullptr;
        std::unique_ptr<int64_t, decltype(&free)> refs(
            static_cast<int64_t *>(malloc(kMaxPageRefs * sizeof(int64_t))), &free);
        if (refs == nullptr) oom = true;

        // Steps 1 to 8. Without a catalog there is no name dictionary, outline
        // or catalog to treat; without the scratch array the annotation and page
        // steps are passed over.
        drop_info_dict(r);                                         // 1
        drop_metadata_and_files(r);                                // 2
        if (catalog != nullptr) drop_name_dict(r, catalog);        // 3
        if (refs != nullptr) drop_annotations(r, refs.get());      // 4
        if (catalog != nullptr) drop_outlines(r, catalog);         // 5
        if (catalog != nullptr) rewrite_catalog(r, catalog);       // 6
        if (refs != nullptr) rewrite_pages(r, refs.get());         // 7
        strip_field_values(r);                                     // 8
        resolve_candidates(r);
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

}  // namespace inkveil

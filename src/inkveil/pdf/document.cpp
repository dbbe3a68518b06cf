// The document record: storage management, the object table's growth, the
// lookup of an object by number and the dictionary range every query reads.
#include "pdf/document.h"

#include <cstdlib>
#include <new>

namespace inkveil {

Document::~Document() { doc_free(this); }

// Buffers go back through std::free because objvec_push grows the table with std::realloc.
// Pointers are nulled and counts zeroed afterwards, so the destructor can run after an explicit
// call without freeing anything twice.
void doc_free(Document *doc) {
    std::free(doc->data);
    std::free(doc->objects);
    std::free(doc->pages);
    for (int32_t i = 0; i < doc->objstm_buffer_count; i++) std::free(doc->objstm_buffers[i]);
    std::free(doc->objstm_buffers);
    doc->data = nullptr;
    doc->len = 0;
    doc->objects = nullptr;
    doc->object_count = 0;
    doc->object_cap = 0;
    doc->pages = nullptr;
    doc->page_count = 0;
    doc->page_cap = 0;
    doc->objstm_buffers = nullptr;
    doc->objstm_buffer_count = 0;
    doc->objstm_buffer_cap = 0;
    doc->root_obj = 0;
    doc->info_obj = 0;
    doc->highest_obj = 0;
    doc->decode_left = 0;
    doc->missing_kid = 0;
    doc->tree_too_deep = false;
    doc->damaged_node = 0;
    doc->not_a_node = 0;
    doc->inline_kids = false;
    // Swapping with an empty temporary releases the vector's storage, which clear() would keep as
    // capacity.
    std::vector<int32_t>().swap(doc->first_index);
    std::vector<int64_t>().swap(doc->other_info);
    std::vector<std::pair<int64_t, int64_t>>().swap(doc->node_pages);
    std::vector<std::pair<int64_t, std::vector<int64_t>>>().swap(doc->cut_kids);
    std::vector<ObjectEntry>().swap(doc->spare_catalogs);
    doc->encryption = EncryptionNote{};
    std::vector<ObjectEntry>().swap(doc->objstm_entries);
}

// Growth may move the table, so ObjectEntry pointers taken earlier, doc_find's included, must not
// be used after a push. The index is not updated here: run doc_index_objects again once entries
// are added. On -1 the table is unchanged.
int objvec_push(Document *doc, const ObjectEntry &e) {
    if (doc->object_count == doc->object_cap) {
        // Doubling is done in 64 bits so the limit test sees the true value: from 2^30 entries the
        // next capacity, 2^31, exceeds INT32_MAX and the push fails.
        int64_t cap = doc->object_cap == 0 ? 128 : static_cast<int64_t>(doc->object_cap) * 2;
        if (cap > INT32_MAX) return -1;
        void *p = std::realloc(doc->objects, static_cast<size_t>(cap) * sizeof(ObjectEntry));
        if (p == nullptr) return -1;
        doc->objects = static_cast<ObjectEntry *>(p);
        doc->object_cap = static_cast<int32_t>(cap);
    }
    doc->objects[doc->object_count++] = e;
    return 0;
}

int doc_index_objects(Document *doc) {
    std::vector<int32_t>().swap(doc->first_index);
    int64_t highest = -1;
    for (int32_t i = 0; i < doc->object_count; i++)
        if (doc->objects[i].num > highest) highest = doc->objects[i].num;
    // Object numbers of a loaded document are bounded by the file size and by
    // kMaxObjectNumber; a table built some other way may hold anything, so
    // keep the index to that bound and let lookups beyond it search.
    if (highest < 0) return 0;
    if (highest > kMaxObjectNumber) highest = kMaxObjectNumber;
    try {
        // One slot per number from 0 to highest, with -1 meaning no such object.
        doc->first_index.assign(static_cast<size_t>(highest) + 1, -1);
    } catch (const std::bad_alloc &) {
        // The index is still empty here, so doc_find falls back to its linear search.
        return -1;
    }
    // Going backwards lets the earliest entry win: for a number at positions 3 and 7, the slot
    // ends up holding 3, the same entry the linear search returns.
    for (int32_t i = doc->object_count - 1; i >= 0; i--) {
        int64_t n = doc->objects[i].num;
        if (n >= 0 && n <= highest) doc->first_index[static_cast<size_t>(n)] = i;
    }
    return 0;
}

const ObjectEntry *doc_find(const Document *doc, int64_t num) {
    if (!doc->first_index.empty()) {
        if (num >= 0 && static_cast<uint64_t>(num) < doc->first_index.size()) {
            int32_t i = doc->first_index[static_cast<size_t>(num)];
            return i >= 0 ? &doc->objects[i] : nullptr;
        }
        if (num >= 0 && num <= kMaxObjectNumber) return nullptr;  // inside the indexed bound: absent
    }
    for (int32_t i = 0; i < doc->object_count; i++)
        if (doc->objects[i].num == num) return &doc->objects[i];
    return nullptr;
}

// An offset of 0 or less counts as not recorded. With no stream keyword, endobj at 900 and a file
// of 700 bytes, the result is 700.
int64_t dict_range_end(const ObjectEntry *e, int64_t file_len) {
    int64_t stop = e->stream_kw_off > 0 ? e->stream_kw_off
                   : e->endobj_off > 0  ? e->endobj_off
                                        : file_len;
    return stop < file_len ? stop : file_len;
}

// The range is relative to *buf, which is the entry's own text for objects with in_objstm set and
// the file data otherwise. On false the outputs are not written.
bool obj_range(const Document *doc, const ObjectEntry *e, const uint8_t **buf, int64_t *start,
               int64_t *end) {
    if (e->in_objstm) {
        *buf = e->objstm_text;
        *start = 0;
        *end = e->objstm_text_len;
        return true;
    }
    if (e->dict_off < 0 || e->dict_off >= doc->len) return false;
    int64_t stop = dict_range_end(e, doc->len);
    // An end recorded before the dictionary gives an empty range instead of a negative length.
    if (stop < e->dict_off) stop = e->dict_off;
    *buf = doc->data;
    *start = e->dict_off;
    *end = stop;
    return true;
}

}  // namespace inkveil

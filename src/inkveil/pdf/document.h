// Document: one loaded PDF file. The loader fills it; everything else only
// reads it; doc_free (or the destructor) releases it.
//
// Objects are located by byte offsets into the file image, or, for members
// of compressed object streams, by their own text inside a decompressed
// buffer. Every object is read through its dictionary range (obj_range).
#ifndef INKVEIL_PDF_DOCUMENT_H
#define INKVEIL_PDF_DOCUMENT_H

#include <cstdint>
#include <utility>
#include <vector>

#include "base/buf.h"

namespace inkveil {

struct ObjectEntry {
    int64_t num;
    int64_t gen;             // 0 for a member of an object stream
    int64_t dict_off;        // the "<" after "obj", or -1
    int64_t stream_kw_off;   // the "stream" keyword, or -1
    int64_t data_start;      // first byte of stream data, or -1
    int64_t data_end;        // one past the last byte of stream data, or -1
    int64_t endobj_off;      // "endobj", or just past ">>" when it has none; -1 unknown
    int64_t header_off;      // first digit of the object number
    int32_t has_stream;
    int32_t stream_cut;      // no end was found: the data runs to the end of the file
    int32_t in_objstm;
    const uint8_t *objstm_text;  // members only: text inside the object stream
    int64_t objstm_text_len;
};

struct PageEntry {
    int64_t num;
};

// What the loader learnt of a file's encryption. It does not decrypt: a
// document with present set still holds ciphertext in its strings and
// streams, and its object streams gave no members. crypt/ turns such a
// document into a plain one or refuses it.
struct EncryptionNote {
    int32_t present = 0;
    // The trailer dictionary, or cross-reference stream dictionary, that
    // names /Encrypt (the newest one found), as offsets into data.
    int64_t trailer_start = -1;
    int64_t trailer_end = -1;
    // The /Info the trailer names, whether or not the table holds it (a
    // member of an encrypted object stream is not in the table yet).
    int64_t trailer_info = -1;
};

struct Document;

// Decodes the data of stream object e of doc through every filter its
// dictionary names, appending the bytes to out. Returns 0, -1 when the data
// cannot be decoded (no message kept), or -2 when memory ran out. The filter
// chain lives on the floor above this one, so whoever loads a document hands
// it down (see Document::decode_objstm).
using ObjStmDecodeFn = int (*)(const Document *doc, const ObjectEntry *e, GrowBuf *out);

// What one operation may decode in all, across every stream of the file it
// loaded (object streams, page content, forms): 64 times the file's size
// plus 256 MiB. No real file comes near it; a file built to expand (a
// "bomb") stops there instead of at the machine's memory.
constexpr int64_t kDecodeBudgetPerByte = 64;
constexpr int64_t kDecodeBudgetBase = INT64_C(256) << 20;

struct Document {
    uint8_t *data = nullptr;
    int64_t len = 0;
    ObjectEntry *objects = nullptr;
    int32_t object_count = 0;
    int32_t object_cap = 0;
    PageEntry *pages = nullptr;
    int64_t page_count = 0;
    int64_t page_cap = 0;
    uint8_t **objstm_buffers = nullptr;
    int32_t objstm_buffer_count = 0;
    int32_t objstm_buffer_cap = 0;
    int64_t root_obj = -1;
    int64_t info_obj = -1;
    int64_t highest_obj = 0;
    // What the page-tree walk could not follow: the first /Kids entry that
    // names an object the file does not hold (0 for none), and whether a
    // node lay deeper than the walk goes. Either means pages were lost.
    int64_t missing_kid = 0;
    bool tree_too_deep = false;
    int64_t damaged_node = 0;  // the first node whose dictionary does not close
    int64_t not_a_node = 0;    // the first kid that is neither a page nor a node
    bool inline_kids = false;  // a /Kids array held an inline dictionary
    // Each page-tree node the walk read /Kids from, with the number of pages
    // it found below it (what the node's /Count must say).
    std::vector<std::pair<int64_t, int64_t>> node_pages;
    // Nodes whose /Kids named a page or node the walk had already reached
    // (a loop, or a page listed twice), with the kids kept: the writer gives
    // each such node this list as its /Kids, so that every page is written
    // once and no reader finds a loop. Sorted by node.
    std::vector<std::pair<int64_t, std::vector<int64_t>>> cut_kids;
    // Table index of the first entry with each object number (-1 for none),
    // so that lookups give the first entry in table order without a scan.
    // Empty until doc_index_objects runs; lookups then search linearly.
    std::vector<int32_t> first_index;
    // Other information dictionaries the file names (older trailers, cross-
    // reference streams), sorted, without info_obj; the sanitiser removes
    // those that still look like one.
    std::vector<int64_t> other_info;
    // Catalog dictionaries the table does not hold: copies an update
    // replaced under their number, and catalogs written as object 0: the
    // last 16 in file order. When /Root leads to no catalog, the loader
    // takes the last whole one under a number of its own.
    std::vector<ObjectEntry> spare_catalogs;
    EncryptionNote encryption;
    // Every object stream the header scan found (in file order, copies of
    // one number included): the selected table leaves them out, and the
    // decryption must write them back, their data decrypted.
    std::vector<ObjectEntry> objstm_entries;
    // How object streams are unpacked: set by the caller before doc_load
    // (the decode floor's decode_object_stream). Without it the loader reads
    // only plain /FlateDecode object streams that inflate within twenty
    // times their size, as it always did.
    ObjStmDecodeFn decode_objstm = nullptr;
    // What is left of the operation's decoding budget (see
    // kDecodeBudgetPerByte): set by the loader, taken from by every decoding.
    // The one field that changes after loading, so it may change through a
    // const Document as well.
    mutable int64_t decode_left = 0;

    Document() = default;
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
    ~Document();
};

// The largest object number kept (2^23 - 1, the most objects PDF readers
// are built to handle); entries with larger numbers are left out.
constexpr int64_t kMaxObjectNumber = 8388607;

// The generation an object is written under: its own when 1..65534, else 0
// (a cross-reference entry has five digits, and 65535 marks the free head).
inline int64_t writer_gen(int64_t gen) { return gen >= 1 && gen <= 65534 ? gen : 0; }

// Releases everything the document owns and zeroes every field (root_obj
// and info_obj included) but the setting decode_objstm. Safe on an empty
// document and when repeated.
void doc_free(Document *doc);

// Appends a copy of e to the object table (first 128 entries, then
// doubling). Returns 0, or -1 when the table cannot grow (nothing written).
int objvec_push(Document *doc, const ObjectEntry &e);

// Builds the number index over the current object table. Returns 0, or -1
// when memory runs out (the index is then left empty).
int doc_index_objects(Document *doc);

// The first entry of the object table whose num is num, or null.
const ObjectEntry *doc_find(const Document *doc, int64_t num);

// Where the dictionary range of a file-image entry ends: its "stream"
// keyword when positive, else endobj_off when positive, else the end of the
// file, and never past file_len. The one rule every reader of a dictionary
// uses (obj_range, the loader, the filter chain).
int64_t dict_range_end(const ObjectEntry *e, int64_t file_len);

// The dictionary range of an entry: for a member its own text from 0 to its
// length; otherwise the file image from dict_off up to stream_kw_off when
// positive, else endobj_off when positive, else the end of the file.
// Returns false (and leaves the outputs untouched) when the entry has no
// dictionary. Positions are offsets into *buf, valid in [*start, *end).
bool obj_range(const Document *doc, const ObjectEntry *e, const uint8_t **buf,
               int64_t *start, int64_t *end);

}  // namespace inkveil

#endif

// What the document targets compare between a file and the output written
// from it: loaded again by this library, the output must have as many pages
// and hold no match of a redacted text.
//
// The comparison runs only with INKVEIL_FUZZ_READBACK set (and not "0"):
// the reading rules are loose on purpose (a dictionary's range runs on to
// its object's end, headers are found anywhere, duplicate keys resolve to
// the first), so a hostile file and the output written from it can read
// differently without anything being hidden or lost, and every such finding
// needs a look by hand. The regression inputs of faults it found are
// replayed with it on; the bounded CI runs leave it off.
//
// The comparison is only fair when every dictionary of the input closes
// inside its own object. One that does not is read up to wherever the rest
// of the file happens to close it, and the rest of the output file is not
// the rest of the input file: the same bytes can then be read as a
// different object, though nothing was hidden or lost. Likewise a member of
// an object stream whose text is a piece of a dictionary (offsets that
// point into the middle of one) is searched as it stands in the input but
// written out as a body without a dictionary. And a catalog that has no
// dictionary of its own is searched from the start of the file, whose
// bytes the output does not keep. And a page is a page by a /Type that may
// stand after its dictionary has closed (the range runs on to "endobj"),
// while a rewritten page is written from its dictionary alone.
#ifndef INKVEIL_FUZZ_REREAD_H
#define INKVEIL_FUZZ_REREAD_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decode/filter.h"
#include "pdf/document.h"
#include "pdf/loader.h"
#include "pdf/objquery.h"

namespace fuzz {

inline bool readback_enabled() {
    const char *v = std::getenv("INKVEIL_FUZZ_READBACK");
    return v != nullptr && v[0] != '\0' && !(v[0] == '0' && v[1] == '\0');
}

struct Reading {
    bool loaded = false;
    bool comparable = false;  // every dictionary closes inside its object
    int64_t pages = 0;
};

inline Reading read_back(const std::string &path) {
    Reading r;
    inkveil::Document doc;
    doc.decode_objstm = inkveil::decode_object_stream;
    if (inkveil::doc_load(path.c_str(), &doc) < 0) return r;
    r.loaded = true;
    r.pages = doc.page_count;
    r.comparable = true;
    if (const inkveil::ObjectEntry *root = inkveil::doc_find(&doc, doc.root_obj))
        if (!root->in_objstm && root->dict_off < 0) r.comparable = false;
    for (int64_t p = 0; p < doc.page_count; p++) {
        char *text = inkveil::obj_dict_text(&doc, inkveil::doc_find(&doc, doc.pages[p].num));
        if (text == nullptr || std::strstr(text, "/Page") == nullptr) r.comparable = false;
        std::free(text);
    }
    for (int32_t i = 0; i < doc.object_count; i++) {
        const inkveil::ObjectEntry &e = doc.objects[i];
        if (e.in_objstm) {
            std::string text(reinterpret_cast<const char *>(e.objstm_text),
                             static_cast<size_t>(e.objstm_text_len));
            size_t first = text.find_first_not_of(" \t\r\n\f");
            bool dict = first != std::string::npos && text.compare(first, 2, "<<") == 0;
            if (dict ? !inkveil::obj_dict_closes(&doc, &e) : text.find(">>") != std::string::npos)
                r.comparable = false;
        } else if (e.dict_off >= 0 && !inkveil::obj_dict_closes(&doc, &e)) {
            r.comparable = false;
        }
    }
    return r;
}

}  // namespace fuzz

#endif

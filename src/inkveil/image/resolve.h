// How the image code reaches the objects an image dictionary refers to
// (colour spaces, palettes, ICC profiles, soft masks, /DecodeParms, a /Length
// given as a reference): an ObjSource answers "where is object N" with its
// text and stream data; a Resolver parses each object once and follows
// references through it, at most kMaxRefChain deep.
//
// doc_source gives the ObjSource of a loaded document. Tests and the fuzz
// targets build their own from a table of texts.
#ifndef INKVEIL_IMAGE_RESOLVE_H
#define INKVEIL_IMAGE_RESOLVE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "image/pdf_value.h"
#include "pdf/document.h"

namespace inkveil {

constexpr int kMaxRefChain = 8;

// One object as the source finds it: its value text at buf[pos, len), and
// its stream data when it has one (stream null otherwise).
struct FetchedObj {
    const uint8_t *buf = nullptr;
    int64_t len = 0;
    int64_t pos = 0;
    const uint8_t *stream = nullptr;
    int64_t stream_len = 0;
};

struct ObjSource {
    const void *ctx = nullptr;
    // Fills *out and returns true, or false when there is no such object.
    bool (*fetch)(const void *ctx, int64_t num, FetchedObj *out) = nullptr;
    // For inline images: the value a colour space resource name stands for
    // (/CS /CS0 looks up /CS0 in the content's /ColorSpace resources), as a
    // value text at buf[pos, len). Null when no resources are known.
    bool (*colorspace)(const void *ctx, const char *name, const uint8_t **buf, int64_t *len,
                       int64_t *pos) = nullptr;
};

// An ObjSource over doc (ctx is the document; it must outlive the source).
ObjSource doc_source(const Document *doc);

// A parsed object: its tree, the root node and its stream data.
struct ParsedObj {
    PvTree tree;
    int root = -1;
    const uint8_t *stream = nullptr;
    int64_t stream_len = 0;
    std::string text;  // the source of tree when it replaced the document's object
};

struct Resolver {
    ObjSource src;
    std::map<int64_t, std::unique_ptr<ParsedObj>> cache;  // by object number
};

// The object numbered num, parsed (cached), or null when the source has no
// such object or its value cannot be parsed.
const ParsedObj *resolve_obj(Resolver *r, int64_t num);

// Puts a new version of object num in the cache in place of the document's
// (a mask rewritten for one image, which a second image that shares it must
// start from): dict is parsed and kept, the stream data is the caller's and
// must outlive the resolver. Returns false when dict does not parse.
bool resolver_replace(Resolver *r, int64_t num, const std::string &dict, const uint8_t *stream, int64_t stream_len);

// Follows references from node n of *t: on return *t and *n name a node that
// is not a reference, and *obj (when not null) the object it came from (null
// when n was direct). Returns false for a dangling reference or a chain
// longer than kMaxRefChain.
bool resolve_ref(Resolver *r, const PvTree **t, int *n, const ParsedObj **obj);

}  // namespace inkveil

#endif

// Opening a file: the plain load, and for an encrypted file the key, the
// plain image and the load of that image in the file's place.
#include "crypt/open.h"

#include <algorithm>
#include <new>
#include <vector>

#include "base/error.h"
#include "crypt/rewrite.h"
#include "crypt/security.h"
#include "pdf/loader.h"

namespace inkveil {

int doc_open(const char *path, Document *doc) {
    if (doc_load(path, doc) < 0) return -1;
    if (!doc->encryption.present) return 0;
    try {
        CryptKey key;
        uint8_t *img = nullptr;
        int64_t n = 0;
        if (crypt_key_derive(doc, path, &key) < 0 || crypt_plain_image(doc, key, path, &img, &n) < 0) {
            doc_free(doc);
            return -1;
        }
        // Information dictionaries that older trailers name: the loader kept
        // them unchecked, as the encrypted object streams could not be read.
        std::vector<int64_t> other = std::move(doc->other_info);
        int64_t source_len = doc->len;
        doc_free(doc);
        if (doc_load_image(img, n, source_len, path, doc) < 0) return -1;
        for (int64_t v : other)
            if (v != doc->info_obj && doc_find(doc, v) != nullptr) doc->other_info.push_back(v);
        std::sort(doc->other_info.begin(), doc->other_info.end());
        doc->other_info.erase(std::unique(doc->other_info.begin(), doc->other_info.end()), doc->other_info.end());
        return 0;
    } catch (const std::bad_alloc &) {
        set_error("out of memory decrypting %s", path);
        doc_free(doc);
        return -1;
    }
}

}  // namespace inkveil

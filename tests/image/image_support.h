// Helpers of the image tests: an object source over a table of texts, a
// parsed dictionary from text, fixtures, and PBM reading.
#ifndef INKVEIL_TESTS_IMAGE_SUPPORT_H
#define INKVEIL_TESTS_IMAGE_SUPPORT_H

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/image_redact.h"
#include "image/resolve.h"

namespace imgtest {

// Objects by number: the value text and, for streams, the data.
struct Objects {
    struct Obj {
        std::string text;
        std::string stream;
        bool has_stream = false;
    };
    std::map<int64_t, Obj> objs;
    std::map<std::string, std::string> colorspaces;  // resource name to value text

    void add(int64_t num, const std::string &text) { objs[num] = {text, "", false}; }
    void add_stream(int64_t num, const std::string &dict, const std::string &data) {
        objs[num] = {dict, data, true};
    }
    inkveil::ObjSource source() const {
        inkveil::ObjSource s;
        s.ctx = this;
        s.fetch = [](const void *ctx, int64_t num, inkveil::FetchedObj *out) {
            const Objects *o = static_cast<const Objects *>(ctx);
            auto it = o->objs.find(num);
            if (it == o->objs.end()) return false;
            out->buf = reinterpret_cast<const uint8_t *>(it->second.text.data());
            out->len = static_cast<int64_t>(it->second.text.size());
            out->pos = 0;
            out->stream = it->second.has_stream ? reinterpret_cast<const uint8_t *>(it->second.stream.data()) : nullptr;
            out->stream_len = static_cast<int64_t>(it->second.stream.size());
            return true;
        };
        s.colorspace = [](const void *ctx, const char *name, const uint8_t **buf, int64_t *len, int64_t *pos) {
            const Objects *o = static_cast<const Objects *>(ctx);
            auto it = o->colorspaces.find(name);
            if (it == o->colorspaces.end()) return false;
            *buf = reinterpret_cast<const uint8_t *>(it->second.data());
            *len = static_cast<int64_t>(it->second.size());
            *pos = 0;
            return true;
        };
        return s;
    }
};

inline std::string read_fixture(const std::string &name) {
    std::ifstream f(std::string(INKVEIL_IMAGE_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A raw PBM (P4): width, height and the packed rows (1 = black).
struct Pbm {
    int width = 0, height = 0;
    std::string rows;
};

inline Pbm read_pbm(const std::string &bytes) {
    Pbm p;
    size_t pos = 2;
    auto next_int = [&]() {
        for (;;) {
            while (pos < bytes.size() && isspace(static_cast<unsigned char>(bytes[pos]))) pos++;
            if (pos < bytes.size() && bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') pos++;
                continue;
            }
            break;
        }
        int v = 0;
        while (pos < bytes.size() && isdigit(static_cast<unsigned char>(bytes[pos]))) v = v * 10 + (bytes[pos++] - '0');
        return v;
    };
    p.width = next_int();
    p.height = next_int();
    pos++;  // the single white space after the height
    p.rows = bytes.substr(pos);
    return p;
}

// One image redaction from texts: the dictionary (parsed here, so the
// strings must outlive the result only as long as the call), the data, a
// CTM and regions; the region colour is red.
struct Redaction {
    inkveil::PvTree tree;
    inkveil::Resolver resolver;
    inkveil::ImageBudget budget;
    inkveil::ImageRedactResult result;
    inkveil::ImageRedactJob job;  // as it was run (its regions live in regions)
    std::vector<inkveil::UserRect> regions;
    int rc = -9;
};

inline void redact(Redaction *r, const std::string &dict, const std::string &data, const Objects &objs,
                   const std::vector<double> &ctm, const std::vector<inkveil::UserRect> &regions,
                   bool is_inline = false, const char *desc = "page 1: image 5") {
    int root = inkveil::pv_parse(reinterpret_cast<const uint8_t *>(dict.data()), static_cast<int64_t>(dict.size()), 0,
                                 &r->tree, nullptr);
    r->resolver.src = objs.source();
    r->regions = regions;
    inkveil::ImageRedactJob &job = r->job;
    job.tree = &r->tree;
    job.dict = root;
    job.is_inline = is_inline;
    job.data = reinterpret_cast<const uint8_t *>(data.data());
    job.len = static_cast<int64_t>(data.size());
    for (int i = 0; i < 6; i++) job.ctm[i] = ctm[static_cast<size_t>(i)];
    job.regions = r->regions.data();
    job.region_count = static_cast<int>(r->regions.size());
    job.rgb[0] = 1;
    job.resolver = &r->resolver;
    job.budget = &r->budget;
    job.desc = desc;
    r->rc = root < 0 ? -8 : inkveil::image_redact(job, &r->result);
}

}  // namespace imgtest

#endif

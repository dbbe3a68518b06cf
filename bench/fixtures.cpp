/*
 * Builds PDF files as strings in memory, writes each one to /tmp on first request and hands back
 * its path. The public functions pair a name with a generator and pass both to write_once, which
 * runs the generator only for a name and size new to this process. The generators assemble
 * numbered objects and end with a trailer but no xref table, so a reader has to find the objects
 * by scanning. The path cache is an unlocked static map, so calls must not overlap between
 * threads.
 */
#include "fixtures.h"

#include <zlib.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace bench {

namespace {

std::string deflate(const std::string &s) {
    uLongf cap = compressBound(static_cast<uLong>(s.size()));
    std::string out(cap, '\0');
    // cap goes in as the room available and comes back as the compressed size, so the resize has
    // to follow this call.
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &cap,
                  reinterpret_cast<const Bytef *>(s.data()), static_cast<uLong>(s.size()), 6) != Z_OK)
        throw std::runtime_error("compress2");
    out.resize(cap);
    return out;
}

std::string obj(long n, const std::string &body) {
    return std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
}

// /Length counts data alone, without the newline before endstream: "BT ET" gives 5.
std::string stream(const std::string &dict, const std::string &data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// The returned reference stays valid as more files are made, since std::map does not move its
// entries on insertion.
const std::string &write_once(const std::string &name, std::string (*make)(int), int n) {
    static std::map<std::string, std::string> made;
    std::string key = name + std::to_string(n);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    std::string path = "/tmp/inkveil-bench-" + key + ".pdf";
    std::string bytes = make(n);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return made[key] = path;
}

// Every page hangs from the one /Pages node, whose /Kids array is long:
// per-page work that rescans the shared parent shows up as quadratic.
std::string make_pages(int pages, bool text) {
    std::string out = "%PDF-1.4\n";
    // Numbers 1 and 2 are kept for the catalog and the page tree. Page p gets 3 + 2p and its
    // content 4 + 2p, so two pages use 3 to 6 and leave next at 7, the value /Size needs.
    long next = 3;
    std::string kids;
    std::string body;
    for (int p = 0; p < pages; p++) {
        long page = next++, content = next++;
        kids += std::to_string(page) + " 0 R ";
        body += obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                              std::to_string(content) + " 0 R >>");
        if (text) {
            std::string s = "BT /Helvetica 11 Tf 72 720 Td\n";
            for (int line = 0; line < 40; line++) {
                s += "0 -14 Td (Line " + std::to_string(line) +
                     " of the quarterly report, which is long enough to be typical.) Tj\n";
                if (line % 13 == 5) s += "(This paragraph is Confidential and internal.) Tj\n";
                if (line == 20) s += "[(Strictly Confi) -20 (dential) 120 (, do not share.)] TJ\n";
            }
            s += "ET\n";
            body += obj(content, stream("/Filter /FlateDecode", deflate(s)));
        } else {
            body += obj(content, stream("", "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(p) + ") Tj ET"));
        }
    }
    out += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    out += obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    out += body;
    out += "trailer\n<< /Root 1 0 R /Size " + std::to_string(next) + " >>\n%%EOF\n";
    return out;
}

std::string make_plain_pages(int pages) { return make_pages(pages, false); }
std::string make_text_pages(int pages) { return make_pages(pages, true); }

std::string make_objects(int objects) {
    std::string out = "%PDF-1.4\n";
    out += obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    out += obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    out += obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    out += obj(4, stream("", "BT /F1 12 Tf (x) Tj ET"));
    // These annotations are not referenced from the page. With the four objects above, 20000
    // requested objects end at number 20004.
    for (long n = 5; n < objects + 5; n++)
        out += obj(n, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (note " +
                          std::to_string(n) + ") >>");
    out += "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    return out;
}

}  // namespace

const std::string &pages_file(int pages) { return write_once("pages", make_plain_pages, pages); }
const std::string &objects_file(int objects) { return write_once("objects", make_objects, objects); }
const std::string &text_file(int pages) { return write_once("text", make_text_pages, pages); }

long file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

}  // namespace bench

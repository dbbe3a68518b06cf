// Helpers shared by the tests: temporary files, zlib compression for
// fixtures, and a builder for small PDF files.
#ifndef INKVEIL_TESTS_TESTUTIL_H
#define INKVEIL_TESTS_TESTUTIL_H

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

// A file in a fresh temporary directory, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string &contents, const std::string &name = "in.pdf");
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const char *path() const { return path_.c_str(); }
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
    std::string path_;
};

// A path inside a fresh temporary directory; nothing is created there.
class TempPath {
public:
    explicit TempPath(const std::string &name = "out.pdf");
    ~TempPath();
    TempPath(const TempPath &) = delete;
    TempPath &operator=(const TempPath &) = delete;
    const char *path() const { return path_.c_str(); }

private:
    std::string dir_;
    std::string path_;
};

// What a program run by run_program did: its exit status (128 + the signal
// when a signal ended it, -1 when it could not be started) and what it wrote
// to its standard output and standard error.
struct ProgramResult {
    int status = -1;
    std::string out, err;
};

// Runs argv[0] (looked up on PATH when it has no slash) with the arguments
// argv[1...], in the directory dir when dir is not empty, with no shell in
// between; its output streams go to temporary files outside dir. Its
// standard input is the file stdin_path when that is not empty.
ProgramResult run_program(const std::vector<std::string> &argv, const std::string &dir = "",
                          const std::string &stdin_path = "");

bool file_exists(const std::string &path);
std::string read_file(const std::string &path);

// zlib-wrapped DEFLATE of data (level 9 unless given).
std::string zlib_compress(const std::string &data, int level = 9);

// Inflates zlib-wrapped data with zlib; throws when it is not valid.
std::string zlib_inflate(const std::string &z);

// A PDF's bytes with the data of every stream whose dictionary says
// /FlateDecode replaced by its inflated bytes (streams zlib cannot inflate
// are left as they are), so that tests can look into what a redaction wrote
// compressed. Streams are delimited by their /Length.
std::string inflate_streams(const std::string &pdf);

// One indirect object for build_pdf: "num gen obj\n" body "\nendobj\n".
struct Obj {
    int64_t num;
    std::string body;  // everything between "obj" and "endobj"
    int64_t gen = 0;
};

// A stream object body: "<< dict /Length n >>\nstream\n" data "\nendstream".
std::string stream_body(const std::string &dict_entries, const std::string &data);

// A complete PDF: header, the objects in order, a classic cross-reference
// table, and a trailer with the given extra entries (for example
// "/Root 1 0 R /Info 5 0 R").
std::string build_pdf(const std::vector<Obj> &objs, const std::string &trailer_entries);

// A one-page-per-content document: object 1 catalog, 2 page tree, then for
// each content stream a page (3, 5, ...) and its stream (4, 6, ...).
std::string simple_pdf(const std::vector<std::string> &page_contents, bool compress = false);

}  // namespace testutil

#endif

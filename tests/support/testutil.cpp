/*
 * Gives the tests scratch files, captured program runs, zlib round trips and small PDFs built in
 * memory. The builders stack: simple_pdf wraps page contents with stream_body, compresses them on
 * request through zlib_compress, and hands the objects to build_pdf, which works out the byte
 * offsets. inflate_streams goes the other way and opens up the streams of a finished file. Calls
 * share no state, and each temporary object owns a directory of its own. zlib and mkdtemp failures
 * are thrown, while run_program reports through its result.
 */
#include "testutil.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testutil {

static std::string make_temp_dir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/inkveil-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// path_ is built from dir_, so dir_ must stay declared first in the class. The stream closes when
// the constructor ends, which puts the contents on disk before anyone can ask for the path.
TempFile::TempFile(const std::string &contents, const std::string &name)
    : dir_(make_temp_dir()), path_(dir_ + "/" + name) {
    std::ofstream f(path_, std::ios::binary);
    f.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// Takes the whole directory, along with whatever a test put beside the file. A failed removal is
// ignored, since a destructor should not throw.
TempFile::~TempFile() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
}

TempPath::TempPath(const std::string &name) : dir_(make_temp_dir()), path_(dir_ + "/" + name) {}

TempPath::~TempPath() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
}

// Output goes to files and not pipes, so the child cannot block on a full pipe while the parent
// sits in waitpid.
ProgramResult run_program(const std::vector<std::string> &argv, const std::string &dir,
                          const std::string &stdin_path) {
    ProgramResult r;
    if (argv.empty()) return r;
    char out_path[] = "/tmp/inkveil-test-out-XXXXXX";
    char err_path[] = "/tmp/inkveil-test-err-XXXXXX";
    int out_fd = mkstemp(out_path);
    int err_fd = mkstemp(err_path);
    if (out_fd >= 0 && err_fd >= 0) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // File actions run in the order they are added, so a relative stdin_path below is resolved
        // inside dir.
        if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
        posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
        if (!stdin_path.empty())
            posix_spawn_file_actions_addopen(&fa, 0, stdin_path.c_str(), O_RDONLY, 0);
        // posix_spawnp wants pointers to non-const characters, so the arguments are copied; args
        // must not change once cargv points into it.
        std::vector<std::string> args = argv;
        std::vector<char *> cargv;
        for (std::string &a : args) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        pid_t pid;
        // On failure the status keeps its initial -1.
        if (posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ) == 0) {
            int st;
            waitpid(pid, &st, 0);
            // Exit code 3 gives 3; death by signal 9 gives 137.
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        posix_spawn_file_actions_destroy(&fa);
        // Opened again by path to read from the start, as out_fd shares its file offset with the
        // child.
        r.out = read_file(out_path);
        r.err = read_file(err_path);
    }
    if (out_fd >= 0) {
        close(out_fd);
        unlink(out_path);
    }
    if (err_fd >= 0) {
        close(err_fd);
        unlink(err_path);
    }
    return r;
}

// True for directories too, and symbolic links are followed.
bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened reads as an empty string; file_exists tells the two apart.
std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string zlib_compress(const std::string &data, int level) {
    // compressBound gives the worst case, so the buffer cannot be too small. compress2 then
    // replaces cap with the size really used.
    uLongf cap = compressBound(static_cast<uLong>(data.size()));
    std::string out(cap, '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &cap,
                  reinterpret_cast<const Bytef *>(data.data()), static_cast<uLong>(data.size()),
                  level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(cap);
    return out;
}

std::string zlib_inflate(const std::string &z) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw std::runtime_error("inflateInit failed");
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(z.data()));
    zs.avail_in = static_cast<uInt>(z.size());
    std::string out;
    char chunk[65536];
    int rc;
    // Truncated input ends the loop as well: once inflate can make no progress it returns
    // Z_BUF_ERROR, which throws.
    do {
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            throw std::runtime_error("not a valid zlib stream");
        }
        out.append(chunk, sizeof chunk - zs.avail_out);
    } while (rc != Z_STREAM_END);
    inflateEnd(&zs);
    return out;
}

// pos marks the first byte not yet copied to out. Dictionaries keep their old /Length and the
// cross-reference offsets are not adjusted, so the result is for searching, not for loading.
std::string inflate_streams(const std::string &pdf) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t kw = pdf.find("stream\n", pos);
        // "endstream" also ends in "stream"; only the keyword after a
        // dictionary counts.
        while (kw != std::string::npos && kw >= 3 && pdf.compare(kw - 3, 3, "end") == 0)
            kw = pdf.find("stream\n", kw + 7);
        if (kw == std::string::npos) break;
        const size_t data = kw + 7;
        // The space keeps "endobj" from matching, so head starts at the stream's own object
        // header.
        const size_t dict = pdf.rfind(" obj", kw);
        const std::string head = dict == std::string::npos ? "" : pdf.substr(dict, kw - dict);
        // The trailing space rules out keys such as /Length1.
        const size_t len_at = head.find("/Length ");
        if (len_at == std::string::npos) {
            out += pdf.substr(pos, data - pos);
            pos = data;
            continue;
        }
        const size_t n = std::stoul(head.substr(len_at + 8));
        out += pdf.substr(pos, data - pos);
        std::string body = pdf.substr(data, n);
        if (head.find("/FlateDecode") != std::string::npos) {
            try {
                body = zlib_inflate(body);
            } catch (const std::runtime_error &) {
            }
        }
        out += body;
        // Jumping by the declared length keeps a "stream" inside the data from being taken for a
        // keyword.
        pos = data + n;
    }
    return out + pdf.substr(pos);
}

std::string stream_body(const std::string &dict_entries, const std::string &data) {
    return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

std::string build_pdf(const std::vector<Obj> &objs, const std::string &trailer_entries) {
    // The bytes above 127 in the second line mark the file as binary.
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    int64_t max_num = 0;
    std::map<int64_t, size_t> offs;  // the last copy of a number is the one listed
    for (const Obj &o : objs) {
        offs[o.num] = out.size();
        if (o.num > max_num) max_num = o.num;
        out += std::to_string(o.num) + " " + std::to_string(o.gen) + " obj\n" + o.body +
               "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(max_num + 1) + "\n0000000000 65535 f \n";
    // Numbers without an object get a free entry: with objects 1, 2 and 5, entries 3 and 4 are
    // free. Each line is exactly 20 bytes, as readers find entries by multiplication.
    for (int64_t n = 1; n <= max_num; n++) {
        auto it = offs.find(n);
        bool found = it != offs.end();
        size_t off = found ? it->second : 0;
        char line[32];
        std::snprintf(line, sizeof line, found ? "%010zu 00000 n \n" : "%010zu 00000 f \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(max_num + 1) + " " + trailer_entries +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string simple_pdf(const std::vector<std::string> &page_contents, bool compress) {
    std::vector<Obj> objs;
    std::string kids;
    for (size_t i = 0; i < page_contents.size(); i++)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    objs.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    objs.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                           std::to_string(page_contents.size()) + " >>"});
    for (size_t i = 0; i < page_contents.size(); i++) {
        // Page i is object 3 + 2i and its content the next number, so the third page is 7 with
        // content 8.
        int64_t page = 3 + 2 * static_cast<int64_t>(i);
        objs.push_back({page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                                  std::to_string(page + 1) + " 0 R >>"});
        if (compress)
            objs.push_back({page + 1, stream_body("/Filter /FlateDecode",
                                                  zlib_compress(page_contents[i]))});
        else
            objs.push_back({page + 1, stream_body("", page_contents[i])});
    }
    return build_pdf(objs, "/Root 1 0 R");
}

}  // namespace testutil

// The output file: how a finished redaction reaches the disk.
//
// The bytes never go into the output path itself. They are written to a
// fresh temporary file in the output's directory (created exclusively, so
// nothing already there is opened, and named ".NAME.inkveil-XXXXXX"),
// flushed to the disk, and renamed over the output; the directory is then
// flushed so the rename survives a crash. So:
//   - after any failure the output path is exactly as it was: no file if
//     there was none, the old file, untouched, if there was one; the
//     temporary is removed on every failure;
//   - a symbolic link at the output path is replaced by the new file, never
//     written through (nor is a dangling link's target created);
//   - only a file or a link gives way: a directory, a device or a pipe at
//     the path is refused;
//   - the new file has the input's permission bits (a 0600 input gives a
//     0600 copy), or 0600 when they cannot be read; the umask plays no part.
// The input itself is never a valid output (output_names_input).
#ifndef INKVEIL_API_OUTPUT_FILE_H
#define INKVEIL_API_OUTPUT_FILE_H

#include <cstdint>

namespace inkveil {

// True when output names the input file: the same file by any path, hard
// link or symbolic link. A redaction refuses such an output before it
// reads anything: replacing the input is the caller's decision, made by
// writing elsewhere and renaming (as the command line's --in-place does).
bool output_names_input(const char *input_path, const char *output_path);

// Writes data[0, len) as the file output_path, the way described above,
// with the permission bits of input_path. Returns 0, or -1 with the
// message set ("cannot open output file ... for writing: <reason>" when the
// temporary cannot be made or the rename fails, "write error on ..." when
// the bytes cannot all reach the disk).
int output_write(const char *output_path, const char *input_path, const uint8_t *data,
                 int64_t len);

}  // namespace inkveil

#endif

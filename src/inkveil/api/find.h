// Finding a job's matches without writing anything (see inkveil.h), and
// the list as the entry points hand it over: a C array or JSON.
#ifndef INKVEIL_API_FIND_H
#define INKVEIL_API_FIND_H

#include <cstdint>
#include <string>
#include <vector>

#include "inkveil.h"
#include "text/textscan.h"

namespace inkveil {

struct FindItem {
    char id[32] = {};
    int page = 0;
    int ordinal = 0;
    int32_t term = 0;
    std::string term_text;
    MatchText text;
    std::string place;
    std::vector<InkveilBox> boxes, view_boxes;
};

struct FindList {
    std::vector<FindItem> items;   // on the pages, by page then in the order met
    std::vector<FindItem> beside;  // beside the pages
    char input_sha256[65] = {};
    int page_count = 0;
};

// The SHA-256 of data[0, len), lowercase hex (empty when the digest failed).
void sha256_hex(const uint8_t *data, int64_t len, char out[65]);

// Finds the job's matches in input_path. Returns 0, or -1 with the message set.
int find_job(const char *input_path, const InkveilJob *job, FindList *list);

// The list as the JSON document of the README's "Find output".
std::string find_json(const FindList &list);

// Appends one match as a JSON object (one line of the command line's output).
void find_json_item(std::string *out, const FindItem &item);

// Appends s as a JSON string (quoted, escaped; invalid UTF-8 bytes as U+FFFD).
void json_string(std::string *out, const std::string &s);

}  // namespace inkveil

#endif

// /DecodeParms reading (contract in parms.h).
#include "decode/parms.h"

#include <cstring>

#include "pdf/scan.h"

namespace inkveil {

namespace {

// True when "n g R" starts at pos (after white space).
bool is_reference(const uint8_t *data, int64_t pos, int64_t end) {
    int64_t p = pos;
    if (parse_int_at(data, end, &p) < 0) return false;
    if (parse_int_at(data, end, &p) < 0) return false;
    p = skip_ws(data, end, p);
    return p < end && data[p] == 'R' && (p + 1 >= end || !is_alnum(data[p + 1]));
}

// Reads the integer entry key of the dictionary [open, close) into *value,
// which keeps its default when the key is absent.
int read_entry(const uint8_t *data, int64_t open, int64_t close, const char *key, int64_t *value) {
    const int64_t at = find_name(data, close, open, close, key);
    if (at < 0) return kParmsOk;
    int64_t p = at + 1 + static_cast<int64_t>(std::strlen(key));
    if (is_reference(data, p, close)) return kParmsIndirect;
    const int64_t v = parse_int_at(data, close, &p);
    if (v < 0) return kParmsMalformed;
    *value = v;
    return kParmsOk;
}

// Reads one dictionary, null or reference at *pos and moves past it.
int read_one(const uint8_t *data, int64_t *pos, int64_t end, DecodeParms *out) {
    int64_t p = skip_ws(data, end, *pos);
    if (p >= end) return kParmsMalformed;
    if (kw_at(data, p, end, "null") && end - p >= 4) {
        *pos = p + 4;
        return kParmsOk;
    }
    if (is_reference(data, p, end)) return kParmsIndirect;
    if (p + 1 >= end || data[p] != '<' || data[p + 1] != '<') return kParmsMalformed;
    const int64_t close = rd_dict_close(data, end, p, end);
    if (close < 0) return kParmsMalformed;
    const int64_t open = p + 2;
    int64_t v;
    int rc;
    struct {
        const char *key;
        int64_t *value;
    } ints[] = {{"Predictor", &out->predictor.predictor},
                {"Colors", &out->predictor.colors},
                {"BitsPerComponent", &out->predictor.bits_per_component},
                {"Columns", &out->predictor.columns}};
    for (auto &i : ints)
        if ((rc = read_entry(data, open, close, i.key, i.value)) != kParmsOk) return rc;
    v = 1;
    if ((rc = read_entry(data, open, close, "EarlyChange", &v)) != kParmsOk) return rc;
    out->early_change = v != 0;
    *pos = close + 2;
    return kParmsOk;
}

}  // namespace

int read_decode_parms(const uint8_t *data, int64_t pos, int64_t end, int index, DecodeParms *out) {
    *out = DecodeParms{};
    int64_t p = skip_ws(data, end, pos);
    if (p >= end) return kParmsMalformed;
    int rc;
    if (data[p] != '[') {
        rc = read_one(data, &p, end, out);
    } else {
        // Every element is read (the others into a throwaway record), so
        // that the array is delimited whole and each element checked alike.
        p++;
        rc = kParmsOk;
        for (int64_t i = 0;; i++) {
            p = skip_ws(data, end, p);
            if (p >= end) {
                rc = kParmsMalformed;
                break;
            }
            if (data[p] == ']') break;  // a short array leaves the defaults
            DecodeParms skipped;
            rc = read_one(data, &p, end, i == index ? out : &skipped);
            if (rc != kParmsOk) break;
        }
    }
    if (rc != kParmsOk) *out = DecodeParms{};
    return rc;
}

}  // namespace inkveil

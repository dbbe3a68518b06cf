// Reading a stream's /DecodeParms: the parameters of the filters that take
// any (the predictors after /FlateDecode and /LZWDecode, and LZW's
// /EarlyChange). Other filters' parameters are not read.
#ifndef INKVEIL_DECODE_PARMS_H
#define INKVEIL_DECODE_PARMS_H

#include <cstdint>

#include "decode/predictor.h"

namespace inkveil {

struct DecodeParms {
    PredictorParms predictor;
    bool early_change = true;
};

constexpr int kParmsOk = 0;
constexpr int kParmsMalformed = -1;  // not a dictionary, null or array of those
constexpr int kParmsIndirect = -2;   // an indirect reference where a value is needed

// Reads the parameters of filter number index (from 0) from the value that
// starts at pos (after white space) before end: a dictionary (used for every
// filter when there is only one, as writers do), null (defaults), or an array
// with one dictionary or null per filter; an array too short for index
// gives the defaults. Entries absent from the dictionary keep their
// defaults; an /EarlyChange of 0 turns early change off.
//
// Outcomes: kParmsOk with *out filled; kParmsMalformed for a value or an
// entry (Predictor, Colors, BitsPerComponent, Columns, EarlyChange) that
// is not what the format says; kParmsIndirect for the whole value, an array
// element or one of those entries given as "n g R", which this reader does
// not follow. *out holds the defaults after a failure.
int read_decode_parms(const uint8_t *data, int64_t pos, int64_t end, int index, DecodeParms *out);

}  // namespace inkveil

#endif

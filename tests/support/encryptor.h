// Test files encrypted for real: a version 4 encryption of the standard
// security handler with the empty user password, built as a producer builds
// one (RC4 or AES-128 crypt filters, /Identity for either strings or
// streams), so that the decryption's tests need no other program.
#ifndef INKVEIL_TESTS_ENCRYPTOR_H
#define INKVEIL_TESTS_ENCRYPTOR_H

#include <cstdint>
#include <string>

namespace testutil {

// "<...>": bytes as a hexadecimal string.
std::string hex(const std::string &bytes);

struct Encryptor {
    std::string cfm = "AESV2";  // the method of the crypt filter /StdCF
    std::string stmf = "StdCF";
    std::string strf = "StdCF";
    std::string id = "0123456789abcdef";
    std::string o = std::string(32, '\x5a');  // the owner entry: any 32 bytes do

    // The file key the entries above give.
    std::string key() const;
    // The user entry that the empty password matches.
    std::string user_entry() const;
    // The encryption dictionary; extra goes in before its ">>".
    std::string dict(const std::string &extra = "") const;
    // Trailer entries naming catalog 1, the dictionary as object dict_obj
    // and the identifier.
    std::string trailer(int64_t dict_obj) const;
    // data encrypted as a string or stream of object num (generation 0)
    // under the crypt filter named filter.
    std::string enc(int64_t num, const std::string &data, const std::string &filter) const;
    // An encrypted string token, and an encrypted stream object's body.
    std::string str(int64_t num, const std::string &s) const;
    std::string stream(int64_t num, const std::string &dict_entries, const std::string &data) const;
};

}  // namespace testutil

#endif

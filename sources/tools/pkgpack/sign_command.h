#ifndef PKGPACK_SIGN_COMMAND_H
#define PKGPACK_SIGN_COMMAND_H

#include <cstdint>
#include <cstdio>
#include <string>

#include <pkgsign/package_signer.h>

// pkgpack keygen -o NAME: a new key, NAME.sec and NAME.pub; its id on out.
void generateKey(const std::string& name, FILE* out);

// The secret key of --sign and --key; a PackError when it cannot be had
// or is refused.
pkgsign::SecretKey loadSigningKey(const std::string& path);

// The package just written from offset start to the end of the stdio
// stream file, signed in place.
void signWrittenPackage(FILE* file, uint64_t start, uint32_t magic, const pkgsign::SecretKey& key);

// pkgpack sign --key KEY IN OUT: every package of IN ("-": standard
// input) to OUT, each without any signature it had and signed anew.
void signStream(const std::string& in, const std::string& out, const std::string& key, bool dumb);

#endif

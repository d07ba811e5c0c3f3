#ifndef PKGUNPACK_SIGNATURE_CHECK_H
#define PKGUNPACK_SIGNATURE_CHECK_H

#include <cstdio>
#include <memory>

#include <pkgstream/pkgstream.h>

// The installer's side of package signatures. Made once per run from the
// directory of trusted keys (the running system's, or --keys); when it
// holds a key, every package must end with a good signature by one of
// them, checked on a digest taken while the stream is read.
//
// Built with PKGUNPACK_SIGNATURES (the host's programs, linked with the
// signature library and libsodium). Without it (a build that has no
// libsodium yet), a directory that holds a key ends the run before
// anything is installed: packages are never taken unchecked where keys
// say they must be signed.
class SignatureCheck {
public:
    // InstallError when the keys cannot be read (a given directory must
    // exist).
    SignatureCheck(const char* directory, bool given);
    ~SignatureCheck();
    SignatureCheck(const SignatureCheck&) = delete;
    SignatureCheck& operator=(const SignatureCheck&) = delete;

    // Whether every package must be signed.
    bool required() const { return required_; }

    // When required: the reader the packages are read through, over
    // source (which must outlive it); otherwise source itself.
    std::unique_ptr<GenericReader> wrap(std::unique_ptr<GenericReader> source, unsigned magic);

    // The rest of the current package up to its signature, which must be
    // good and by a trusted key: InstallError if not; the key logged.
    void requireSignature(const char* shownName, FILE* log);

    // After the walk: it ended on bytes that are no package (InstallError),
    // where a silent end would pass them over.
    void requireCleanEnd();

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    bool required_ = false;
    std::unique_ptr<GenericReader> source_;
    GenericReader* reader_ = nullptr;
};

#endif

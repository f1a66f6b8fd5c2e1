#include "app/integrity/Hash.h"

#include <string>

#include "platform/Exception.h"

namespace {
// The message of a failure of algorithm's hash.
std::string HashFailure(const EVP_MD* algorithm) {
    return std::string("Cannot compute the ") + EVP_MD_get0_name(algorithm) + " hash";
}
}  // namespace

THash::THash(const EVP_MD* algorithm) : FAlgorithm(algorithm), FContext(EVP_MD_CTX_new()) {
    if (!FContext) throw Exception(HashFailure(FAlgorithm));
    Reset();
}

void THash::Update(const void* data, size_t count) {
    if (EVP_DigestUpdate(FContext.get(), data, count) != 1)
        throw Exception(HashFailure(FAlgorithm));
}

THashValue THash::Value() const {
    // A copy finishes, so that hashing may go on after a look at the hash so far.
    std::unique_ptr<EVP_MD_CTX, TFreeContext> finishing(EVP_MD_CTX_new());
    THashValue value(EVP_MD_get_size(FAlgorithm));
    unsigned int length = 0;
    if (!finishing || EVP_MD_CTX_copy_ex(finishing.get(), FContext.get()) != 1 ||
        EVP_DigestFinal_ex(finishing.get(), value.data(), &length) != 1 || length != value.size())
        throw Exception(HashFailure(FAlgorithm));
    return value;
}

void THash::Reset() {
    if (EVP_DigestInit_ex(FContext.get(), FAlgorithm, nullptr) != 1)
        throw Exception(HashFailure(FAlgorithm));
}

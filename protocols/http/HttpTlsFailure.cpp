#include "protocols/http/HttpTlsFailure.h"

// Only the verification results' numbers are taken from OpenSSL, libcurl's TLS library here.
#include <openssl/x509_vfy.h>

namespace {
// Why the certificate was refused, in plain words.
std::string PlainReason(long verifyResult, const std::string& curlText) {
    switch (verifyResult) {
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "it is not valid yet";
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "it has expired";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "it is signed by itself, not by an authority trusted here";
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return "it was issued by an authority that is not trusted here";
        case X509_V_ERR_HOSTNAME_MISMATCH:
            return "it was issued for another host name";
    }
    // libcurl checks the name itself and leaves the result at "ok".
    if (curlText.find("subject name") != std::string::npos)
        return "it was issued for another host name";
    return "it could not be verified";
}
}  // namespace

std::string CertificateFailureMessage(const std::string& host, long verifyResult,
                                      const std::string& curlText) {
    return "The certificate of " + host +
           " cannot be trusted: " + PlainReason(verifyResult, curlText) + ". (" + curlText + ")";
}

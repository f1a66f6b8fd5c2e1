#pragma once
// The words of a failed certificate check of an https site, for the error dialog.
#include <string>

// "The certificate of <host> cannot be trusted: <why>. (<curlText>)": why in plain words from
// the verification result of the TLS library (its X509_V_ERR_ numbers) and libcurl's text,
// which is kept as it names the detail.
std::string CertificateFailureMessage(const std::string& host, long verifyResult,
                                      const std::string& curlText);

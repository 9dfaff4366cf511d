// Test support: a throwaway self-signed certificate and its key (EC P-256), made at run time
// with the OpenSSL API and written as PEM files, to serve as the server's certificate and, the
// same file, as the client's CA file. Valid from an hour ago for a day.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace remote_test {

struct TCertificateFiles {
  std::string Certificate;
  std::string Key;
};

// Writes folder/stem.pem and folder/stem.key for a certificate whose subject alternative names
// are altNames ("IP:127.0.0.1", "DNS:elsewhere.test", ... separated by commas).
inline TCertificateFiles MakeCertificate(const std::string& folder, const std::string& stem,
                                         const std::string& altNames) {
  static long serial = 1;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (key == nullptr || cert == nullptr) throw std::runtime_error("no key or certificate");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  const std::string common = "pebrio test " + stem;
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, altNames},
                                   std::pair{NID_basic_constraints, std::string("CA:TRUE")}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) throw std::runtime_error("bad extension " + value);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }
  if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("cannot sign");
  TCertificateFiles files{folder + "/" + stem + ".pem", folder + "/" + stem + ".key"};
  FILE* out = std::fopen(files.Certificate.c_str(), "w");
  const bool certWritten = out != nullptr && PEM_write_X509(out, cert) == 1;
  if (out != nullptr) std::fclose(out);
  out = std::fopen(files.Key.c_str(), "w");
  const bool keyWritten =
      out != nullptr && PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (out != nullptr) std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!certWritten || !keyWritten) throw std::runtime_error("cannot write " + files.Certificate);
  return files;
}

}  // namespace remote_test

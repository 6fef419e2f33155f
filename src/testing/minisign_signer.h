#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// A minisign key pair made for one test: signs like the release tool does.
class MinisignSigner {
 public:
  MinisignSigner();

  // The public-key file (two lines) and the Base64 of it, as the configuration carries it.
  std::string public_key_file() const;
  std::string public_key_base64() const;

  // The signature file (four lines) of `content`; prehashed ("ED") unless `legacy`.
  std::string sign(std::string_view content, std::string_view trusted_comment = "timestamp:0",
                   bool legacy = false) const;

  // A signer with another key id but this same key: for the key-id check.
  MinisignSigner with_key_id(const unsigned char id[8]) const;

 private:
  unsigned char key_id_[8];
  unsigned char public_[32];
  unsigned char secret_[64];
};

std::string base64(std::string_view bytes);

}  // namespace testing_support

// Texts that a gate reading them once left a different text than a gate
// reading its own output again, one or more of each way that happened: its
// own marks read as the words around a credential, a colour code gluing two
// credentials into one run, what a credential stood glued to read again
// once it is a mark, a mark after an escape read as the escape's rest, a
// decoded view's key block reaching on over what the text's own block ends
// before (a line that decoded looks like key body), a value that stands
// again glued to a JWT the value's "+" had made plain Base64, a value whose
// mark took the first word of a key's boundary, key lines that read as
// another block once the lines around them were marks or gone, a token that
// ran on into the name a value after it was found by, a value whose mark
// ran on over an encoded line break, so that the line after it stood next
// to a secret's name.
// Values are assembled at run time (secret_cases.h).
#pragma once

#include <string>
#include <vector>

#include "recall/outbound/tests/secret_cases.h"

namespace vorn {

struct FixedPointCase {
  const char* what;
  std::string text;
  std::vector<std::string> secrets;  // what must not be seen once gated
};

inline std::vector<FixedPointCase> fixed_point_cases() {
  const std::string b64 = "Kq7" + fake("", 37, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/");
  const std::string b64_other = "Zt4" + fake("", 37, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz234567");
  const std::string key_id = aws_key_id();
  const std::string github = fake("ghp_", 40);
  const std::string stripe = fake("sk_live_", 32);
  const std::string key = "-----BEGIN RSA PRIVATE KEY-----\n" + pem_body(2);
  const std::string password = fake("", 14);
  const std::string key_rest = fake("", 30, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/");
  const std::string signed_jwt = jwt();
  const std::string plus_secret = "na+" + fake("", 37, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/");
  return {
      {"a secret key's mark does not name the next line an AWS secret",
       key_id + "\no\nU\n" + b64 + "\n" + b64_other + "\n", {key_id, b64}},
      {"a colour code between a key id and a token",
       "ids: " + key_id + "\x1b[1;32m" + github + "\x1b[0m\n", {key_id, github}},
      {"an escaped colour code between a key id and a token",
       "{\"out\":\"" + key_id + "\\u001b[33m" + github + "\"}\n", {key_id, github}},
      {"a JWT that a secret glued to its signature made look like a fourth part",
       "eyJ" + fake("", 5) + "." + fake("", 8) + "._" + b64 + ".secret\n", {b64}},
      {"a name and its value glued after a token",
       "xoxb-456789012-" + std::string("abcdef4e5F6g7H8i9J0k1L2m3N4o5P6q7R8") + "hunter2secret99" +
           ":token=" + "7vKvK2mR\n",
       {"4e5F6g7H8i9J0k1L2m3N4o5P6q7R8"}},
      {"a value glued to a token after an escape",
       "token=\\033\\00token=npm_" + std::string(23, 'A') + "sec\n", {"AAAAAAAAAAAAAAAAAAAAAAA"}},
      {"a value glued to a token",
       "password:7t==npm_" + std::string(26, 'A') + "\n", {"AAAAAAAAAAAAAAAAAAAAAAAAAA"}},
      {"a mark after an escape is no escape sequence",
       "-----BEGIN PRIVATE KEY-----\n\\x1b" + stripe + "\n", {stripe}},
      {"a colour code before a value continued on the next line, after a key cut short",
       "-----BEGINPRIVATE KEY\nQC7\n\x1b[1mtoken=prd=word\"\n\"/K7MDENG", {"prd=word"}},
      {"a key id after a colour code that lost its escape, after a key",
       key + "[1;32m" + key_id + "\n", {key_id}},
      {"a key id after an escaped colour code, after a key",
       key + "\\u001b[33m" + key_id + "\n", {key_id}},
      {"a percent-encoded separator before a value, after a key",
       key + "password%3D" + password + "\n", {password}},
      {"an entity-encoded separator before a value, after a key",
       key + "password&#61;" + password + "\n", {password}},
      {"a value standing again glued to a JWT's signature",
       "Bearer " + signed_jwt + "aws_secret_access_key=" + plus_secret +
           "\naws_secret_access_key=" + plus_secret + "\n",
       {plus_secret, signed_jwt}},
      {"a value that runs into a key's end boundary, and one into a begin boundary",
       "%0Apwd=Tr0ub4dor3x-----END PRIVATE KEY-----" + b64 +
           "\n\n%0Apwd=Tr0ub4dor3x-----BEGIN PRIVATE KEY----------END RSA PRIVATE KEY-----",
       {"Tr0ub4dor3x"}},
      {"a JWT that runs into a key's begin boundary",
       "Bearer " + signed_jwt + "-----BEGIN EC PRIVATE KEY-----'-----END RSA PRIVATE "
       "KEY----------BEGIN EC PRIVATE KEY-----" + key_rest + "\n",
       {signed_jwt}},
      {"a colour-coded line between a key and the rest an end line claims",
       key + "\x1b[1mtoken=prd=word\n" + key_rest + "\n-----END RSA PRIVATE KEY-----\n",
       {key_rest}},
      {"a JWT that ran on into a secret's name, before a value glued to the same name",
       signed_jwt + "aws_secret_access_key = " + b64 + "aws_secret_access_key = " + plus_secret +
           "output for output deploy\"",
       {plus_secret}},
      {"a key after another in a JSON string, its lines ended by escaped line breaks",
       "and for deploy here\\\"-----BEGIN PRIVATE KEY----\\r\\nTVHN\\r\\n-----END PRIVATE "
       "KEY-----\\r\\n-----BEGINRSAPRIVATEKEY-----\\r\\nTZy2W2s64Vk4p+zr5OET\\n-----END RSA "
       "PRIVATE KEY-----\\n",
       {"TZy2W2s64Vk4p+zr5OET"}},
      {"a key whose lines end in escaped and in real line breaks, after keys ended by entities",
       "hSrMBrj4+DD/yVsIFuOYyPlcE4TJxb4B8GVxcvhlnpm_WHEnMpR1GMOYJdDZAaIgVq9QyibMZ6V9UcTR\\nkey key "
       "deploy\n----- BEGIN PGP PRIVATE KEY BLOCK -----&#10;zYON11VrxcgyYJ6pEdML&#10;-----ENDPGP "
       "PRIVATE KEY BLOCK-----&#10;%3D----- BEGIN RSAPRIVATEKEY -----\\nQTcgihU8oS+0MizMBRVR<br>"
       "KcrP5KD9F0LAuLkcMWVw\\n3jIgkiYNHfKBNfoz51k9\n"
       "rSupi4UMRBVLKfkyzj2fgH1NDeGMCaPIw6C/UCcehkXtqGepwVXRMHN9YY52m8oT\\n-----END RSA PRIVATE "
       "KEY\\n&#10;",
       {"rSupi4UMRBVLKfkyzj2fgH1NDeGMCaPIw6C"}},
      {"an AWS secret that runs into an encoded key's begin boundary",
       "see keys aws_secret_access_key = " + b64 +
           "%3D-----BEGIN PRIVATE KEY----%0A-----END PRIVATE KEY-----\n%0A-----BEGIN ENCRYPTED "
           "PRIVATE KEY----\n" + pem_body(1) + "-----ENDENCRYPTED PRIVATE KEY-----\n%3D",
       {b64}},
      {"a key begun after a colour code, its lines broken by entities and tags",
       fake("npm_", 40) + "\x1b[0m-----BEGIN PGPPRIVATEKEYBLOCK-----<br>U32lFp38nqeVpdexUGCW&#10;"
           "W6Ip<br>'eitSFgw8PWA3O5vu0Bq6X7Ls80aBYet5+fhgpqtXzfQl9BVUKNytHeF5TvULm8L7'\n\n'-----END "
           "PGP PRIVATE KEY BLOCK'&#10;:-----BEGINOPENSSH PRIVATE KEY-----\n-----ENDOPENSSH PRIVATE "
           "KEY-----\n%3D",
       {"U32lFp38nqeVpdexUGCW"}},
      {"a value glued to a token, far down a list of plain assignments",
       [] {
         std::string lines;
         for (int i = 0; i < 40; ++i) lines += "password=" + fake("", 14) + "\n";
         return lines + "token: kept\npassword:7t==npm_" + std::string(26, 'B') + "\n" + lines;
       }(),
       {"BBBBBBBBBBBBBBBBBBBBBBBBBB"}},
      {"an AWS secret two encoded lines after its name, whose value ran on over the first",
       "aws_secret_access_key = " + b64 + "%0A" + stripe + "%3Dbelow used and%0A" + b64_other + " ",
       {b64, b64_other}},
  };
}

}  // namespace vorn

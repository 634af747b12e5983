// Whether a value found by the words around it is a credential. The shape
// detectors (credential_scan.h) know a vendor's token by itself; a value
// given to a secret-sounding name, a password flag, a web address's password
// or "the password is" has no shape of its own, so it is taken only when it
// looks random enough to be one, and never when it is what documentation
// writes in its place: an upper-case metavariable (DB_PASSWORD, ACCESS_TOKEN),
// a reference ($VAR, ${VAR}, %VAR%, {{ var }}), a stand-in word (password,
// changeme, your-key-here, ****), the name of a hash or a type (sha256,
// bcrypt, Optional), an identifier in a prefixed style (kEnumerableProperty,
// mSecretKeyProvider), a path, a dotted name or a call. Pure functions.
#pragma once

#include <string_view>

namespace vorn::credential {

// What kind of words stand before the value.
enum class Context {
  SECRET,    // a name such as API_KEY, client_secret, X-Auth-Token; a header's value
  PASSWORD,  // a password's name (DB_PASSWORD, MYSQL_PWD, password:), "the password is"
  FLAG,      // what a password flag is given (--password=…, --password …)
  URL,       // the password of a web address's user part
};

// Whether the value, as found after such words, is taken for a credential.
bool is_credential_value(Context context, std::string_view value);

// Whether the value is written where documentation leaves a credential out:
// a placeholder, metavariable, reference, stand-in word, hash or type name,
// or an identifier in a prefixed style.
bool is_stand_in(std::string_view value);

// What MySQL's clients are given glued to -p: anything but a stand-in or the
// flag's own keywords (a short "-proot" is a password there).
bool is_glued_password(std::string_view value);

// Whether a value found anywhere is a credential by its own shape (random
// enough that a second appearance of it elsewhere is the same credential):
// the repeat hunt carries only these, never a name, a word or a placeholder.
bool is_hunted(std::string_view value);

// Whether the value looks random: long enough, more than one kind of
// character, not a word written in camel case, and above an entropy floor
// that grows with its length.
bool looks_random(std::string_view value, size_t min_length);

// Shannon entropy of the value's bytes, in bits per byte.
double entropy_bits(std::string_view value);

}  // namespace vorn::credential

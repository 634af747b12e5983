#include "recall/detect/detector_table.h"

#include <array>

namespace vorn::credential {

namespace {

// Vendors' published prefixes first: their tokens are credentials by their
// own shape, wherever they stand. Then what a context gives away: a name, a
// header, a flag, a web address, a command's password argument.
constexpr std::array kRows = {
    // ------------------------------------------------------------ by shape
    Detector{.id = "anthropic-key", .kind = "anthropic key", .keywords = "sk-ant-",
             .pattern = R"((?P<value>sk-ant-[A-Za-z0-9_-]*))", .judge = Judge::TOKEN,
             .min_length = 30, .prefix = 7},
    Detector{.id = "github-fine-grained-token", .kind = "github token", .keywords = "github_pat_",
             .pattern = R"((?P<value>github_pat_[A-Za-z0-9_]*))", .judge = Judge::TOKEN,
             .min_length = 30, .prefix = 11},
    Detector{.id = "stripe-live-key", .kind = "stripe live key", .keywords = "sk_live_",
             .pattern = R"((?P<value>sk_live_[A-Za-z0-9]*))", .judge = Judge::TOKEN,
             .min_length = 20, .prefix = 8},
    Detector{.id = "stripe-test-key", .kind = "stripe test key", .keywords = "sk_test_",
             .pattern = R"((?P<value>sk_test_[A-Za-z0-9]*))", .judge = Judge::TOKEN,
             .min_length = 20, .prefix = 8},
    Detector{.id = "stripe-restricted-key", .kind = "stripe restricted key", .keywords = "rk_live_",
             .pattern = R"((?P<value>rk_live_[A-Za-z0-9]*))", .judge = Judge::TOKEN,
             .min_length = 20, .prefix = 8},
    Detector{.id = "gitlab-token", .kind = "gitlab token", .keywords = "glpat-",
             .pattern = R"((?P<value>glpat-[A-Za-z0-9_-]*))", .judge = Judge::TOKEN,
             .min_length = 20, .prefix = 6},
    // Bot, user, workspace-app and app-level tokens.
    Detector{.id = "slack-token", .kind = "slack token", .keywords = "xoxb- xoxp- xoxa- xapp-",
             .pattern = R"((?P<value>(?:xox[bpa]|xapp)-[A-Za-z0-9-]*))", .judge = Judge::TOKEN,
             .min_length = 20, .prefix = 5},
    // Rotating tokens: xoxe-… refresh tokens and xoxe.xoxp-… access tokens.
    Detector{.id = "slack-rotating-token", .kind = "slack token", .keywords = "xoxe",
             .pattern = R"((?P<value>xoxe(?:\.xox[bpa])?-[A-Za-z0-9-]*))", .judge = Judge::TOKEN,
             .min_length = 20, .prefix = 5},
    // Classic, OAuth, app, user-to-server and refresh tokens.
    Detector{.id = "github-token", .kind = "github token", .keywords = "ghp_ gho_ ghs_ ghu_ ghr_",
             .pattern = R"((?P<value>gh[pousr]_[A-Za-z0-9]*))", .judge = Judge::TOKEN,
             .min_length = 30, .prefix = 4},
    Detector{.id = "npm-token", .kind = "npm token", .keywords = "npm_", .pattern = R"((?P<value>npm_[A-Za-z0-9]*))",
             .judge = Judge::TOKEN, .min_length = 30, .prefix = 4},
    Detector{.id = "google-api-key", .kind = "google api key", .keywords = "aiza",
             .pattern = R"((?P<value>AIza[A-Za-z0-9_-]*))", .judge = Judge::TOKEN,
             .min_length = 35, .prefix = 4},
    // "hf_" and 34 letters of both cases.
    Detector{.id = "hugging-face-token", .kind = "hugging face token", .keywords = "hf_",
             .pattern = R"((?P<value>hf_[A-Za-z]*))", .judge = Judge::TOKEN_MIXED,
             .min_length = 33, .prefix = 3},
    Detector{.id = "sendgrid-key", .kind = "sendgrid key", .keywords = "sg.",
             .pattern = R"((?P<value>SG\.[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{30,}))",
             .judge = Judge::TOKEN, .min_length = 50, .prefix = 3},
    // A macaroon for the index's own domain: "pypi-AgE" then Base64url.
    Detector{.id = "pypi-token", .kind = "pypi token", .keywords = "pypi-age",
             .pattern = R"((?P<value>pypi-AgE[A-Za-z0-9_-]*))", .judge = Judge::TOKEN,
             .min_length = 60, .prefix = 5},
    Detector{.id = "stripe-webhook-secret", .kind = "stripe webhook secret", .keywords = "whsec_",
             .pattern = R"((?P<value>whsec_[A-Za-z0-9+/=]*))", .judge = Judge::TOKEN_RANDOM,
             .min_length = 30, .prefix = 6},
    // Personal access, OAuth and refresh tokens.
    Detector{.id = "digitalocean-token", .kind = "digitalocean token", .keywords = "dop_v1_ doo_v1_ dor_v1_",
             .pattern = R"((?P<value>do[opr]_v1_[a-f0-9]*))", .judge = Judge::TOKEN,
             .min_length = 71, .prefix = 7},
    // Admin API, custom app, private app and shared secret tokens.
    Detector{.id = "shopify-token", .kind = "shopify token", .keywords = "shpat_ shpca_ shppa_ shpss_",
             .pattern = R"((?P<value>shp(?:at|ca|pa|ss)_[a-fA-F0-9]*))", .judge = Judge::TOKEN,
             .min_length = 38, .prefix = 6},
    // The bot's number, a colon and 35 characters; "bot" before it in the API's addresses.
    Detector{.id = "telegram-bot-token", .kind = "telegram bot token",
             .pattern = R"((?:bot)?(?P<value>[0-9]{8,10}:[A-Za-z0-9_-]{35,}))",
             .judge = Judge::TOKEN_RANDOM, .min_length = 44, .prefix = 0},
    // The bare "sk-" begins words too (sk-learn-notes): the rest must look random.
    Detector{.id = "openai-key", .kind = "openai key", .keywords = "sk-",
             .pattern = R"((?P<value>sk-[A-Za-z0-9_-]*))", .judge = Judge::TOKEN_RANDOM,
             .min_length = 20, .prefix = 3},
    // Long-term (AKIA) and temporary (ASIA) ids and 16 upper-case letters or digits.
    Detector{.id = "aws-access-key-id", .kind = "aws access key", .keywords = "akia asia",
             .pattern = R"((?P<value>(?:AKIA|ASIA)[A-Z0-9]*))", .judge = Judge::KEY_ID},
    // Three Base64url parts, the first the encoding of a JSON object's start.
    Detector{.id = "jwt", .kind = "jwt", .keywords = "eyj",
             .pattern = R"((?P<value>eyJ[A-Za-z0-9_=-]*\.[A-Za-z0-9_=-]*\.[A-Za-z0-9_=-]*))",
             .judge = Judge::JWT},
    Detector{.id = "slack-webhook", .kind = "slack webhook", .keywords = "hooks.slack.com",
             .pattern =
                 R"(hooks\.slack\.com/(?:services|workflows|triggers)/(?P<value>[A-Za-z0-9_/-]*))",
             .judge = Judge::WEBHOOK, .min_length = 20},
    Detector{.id = "discord-webhook", .kind = "discord webhook", .keywords = "discord",
             .pattern =
                 R"((?:ptb\.|canary\.)?discord(?:app)?\.com/api/webhooks/(?P<value>[0-9]{17,20}/[A-Za-z0-9_-]*))",
             .judge = Judge::WEBHOOK, .min_length = 60},
    // A session token's Base64 starts with the encoding of its first bytes.
    Detector{.id = "aws-session-token", .kind = "aws session token", .keywords = "ogzxivyxdz ojb3jpz2lux2vj",
             .pattern = R"((?P<value>[A-Za-z0-9+/]{2}o(?:GZXIvYXdz|Jb3JpZ2luX2Vj)[A-Za-z0-9+/=]*))",
             .judge = Judge::SESSION, .min_length = 80},
    Detector{.id = "azure-storage-key", .kind = "azure storage key", .keywords = "accountkey",
             .pattern =
                 R"((?:^|[^A-Za-z0-9_.-])[-_.]*(?i:accountkey)\*{0,2}["'`]?[ \t]*=(?:{gap}|{open})*(?P<value>[A-Za-z0-9+/=]*))",
             .entropy = 3.5, .judge = Judge::BASE64_KEY, .min_length = 40},
    Detector{.id = "azure-shared-access-key", .kind = "azure shared access key", .keywords = "sharedaccesskey",
             .pattern =
                 R"((?:^|[^A-Za-z0-9_.-])[-_.]*(?i:sharedaccesskey)\*{0,2}["'`]?[ \t]*=(?:{gap}|{open})*(?P<value>[A-Za-z0-9+/=]*))",
             .entropy = 3.5, .judge = Judge::BASE64_KEY, .min_length = 40},
    // Docker's config.json: "auth" is Base64 of "user:password"; so is an
    // .npmrc's _auth.
    Detector{.id = "docker-auth", .kind = "docker auth", .keywords = "auth",
             .pattern =
                 R"((?:^|[^A-Za-z0-9_.-])[-_.]*(?i:auth)(?:["'`][ \t]*:|[ \t]*=)(?:{gap}|{open})*(?P<value>[A-Za-z0-9+/=]*))",
             .judge = Judge::BASIC_PAIR, .min_length = 8},

    // --------------------------------------------------------- by context
    // Authorization: Bearer …, and the value alone.
    Detector{.id = "authorization-header", .kind = "credential", .keywords = "authorization",
             .pattern =
                 R"((?:^|[^A-Za-z0-9_.-])[-_.]*(?i:(?:proxy[-_.])?authorization)\*{0,2}["'`]?[ \t]{0,8}(?::=|=>|==|[:=：＝])(?:{gap}|{open})*(?:(?i:bearer|basic|token|digest|apikey|bot|oauth|key){gap}+)?{open}*(?P<value>{value}*))",
             .judge = Judge::HEADER},
    // NAME=value, name: value, "name": "value", name := value, Header: value,
    // --flag=value, name：value.
    Detector{.id = "secret-assignment", .kind = "credential", .keywords = "secret pass pwd token key credential",
             .pattern =
                 R"((?P<name>[A-Za-z0-9_.-]*{secret_word}[A-Za-z0-9_.-]*)\*{0,2}["'`]?[ \t]{0,8}(?P<sep>:=|=>|==|[:=：＝])(?P<open>(?:{gap}|{open})*)(?P<value>{value}*))",
             .judge = Judge::NAMED},
    // A typed declaration, where the type stands between the name and "=":
    // var apiToken string = "…", let client_secret: &str = "…", val apiKey: String = "…".
    Detector{.id = "typed-secret-declaration", .kind = "credential", .keywords = "secret pass pwd token key credential",
             .pattern =
                 R"((?P<name>[A-Za-z0-9_]*{secret_word}[A-Za-z0-9_]*)(?:[ \t]+|[ \t]*:[ \t]*)(?:&(?:'static[ \t]+)?)?(?:str|string|String)[ \t]*(?P<sep>:=|=)(?P<open>(?:{gap}|{open})*)(?P<value>{value}*))",
             .judge = Judge::NAMED},
    // | password | hunter2 | in a Markdown table.
    Detector{.id = "secret-table-row", .kind = "credential", .keywords = "secret pass pwd token key credential",
             .pattern =
                 R"({line_start}\|[ \t]*[*_`]*(?P<name>(?:[A-Za-z0-9_.-]+ ){0,3}[A-Za-z0-9_.-]*{secret_word}[A-Za-z0-9_.-]*)[*_`]*[ \t]*(?P<sep>\|)[ \t]*(?P<open>[*_`"']*)(?P<value>{value}*)[*_`"']*[ \t]*\|)",
             .judge = Judge::NAMED},
    // ODBC: Pwd={…}; the braces hold anything, "}}" for a brace.
    Detector{.id = "odbc-password", .kind = "credential", .keywords = "pwd pass",
             .pattern =
                 R"((?:^|[^A-Za-z0-9_.-])(?i:pwd|password)[ \t]*=[ \t]*\{(?P<value>(?:[^}\n]|\}\})*)\})",
             .judge = Judge::PASSWORD},
    // scheme://user:password@host, and a token standing as the user.
    Detector{.id = "url-user-token", .kind = "credential", .keywords = "://",
             .pattern =
                 R"(://(?P<value>[!$%&*+\-.0-9=A-Z^_a-z~]+)(?::[!$%&*+\-.0-9:=A-Z^_a-z~]*)?@)",
             .judge = Judge::URL_USER},
    Detector{.id = "url-password", .kind = "credential", .keywords = "://",
             .pattern =
                 R"(://(?P<user>[!$%&*+\-.0-9=A-Z^_a-z~]*):(?P<value>[!$%&*+\-.0-9:=A-Z^_a-z~]*)@)",
             .judge = Judge::URL_PASSWORD},
    // The MySQL and MariaDB clients take the password glued to -p; elsewhere
    // -p is a port or a path, so only their command lines are read this way.
    Detector{.id = "mysql-glued-password", .kind = "credential", .keywords = "mysql mariadb",
             .pattern =
                 R"((?:^|[^A-Za-z0-9-])(?:mysql|mysqldump|mysqladmin|mysqlimport|mysqlshow|mysqlcheck|mysqlpump|mysqlslap|mysqlsh|mariadb|mariadb-dump|mariadb-admin|mariadb-import)(?:[ \t]+[^|;&\s]+)*?[ \t]+-p(?P<open>{open}{0,4})(?P<value>{word}*))",
             .allow = R"((?i:true|false|stdin|prompt))", .judge = Judge::GLUED},
    Detector{.id = "sshpass-password", .kind = "credential", .keywords = "sshpass",
             .pattern =
                 R"((?:^|[^A-Za-z0-9-])sshpass(?:[ \t]+-[a-oq-zA-Z][^\s]*)*[ \t]+-p[ \t]*(?P<open>{open}{0,4})(?P<value>{word}*))",
             .judge = Judge::GLUED},
    Detector{.id = "redis-cli-password", .kind = "credential", .keywords = "redis-cli",
             .pattern =
                 R"((?:^|[^A-Za-z0-9-])redis-cli(?:[ \t]+[^|;&\s]+)*?[ \t]+(?:-a|--pass)[ \t]+(?P<open>{open}{0,4})(?P<value>{word}*))",
             .judge = Judge::GLUED},
    // --password value (the "=" form is an assignment).
    Detector{.id = "password-flag", .kind = "credential", .keywords = "pass pwd",
             .pattern =
                 R"((?:^|[^A-Za-z0-9-])--(?P<name>[A-Za-z0-9_-]*(?i:pass|pwd)[A-Za-z0-9_-]*)[ \t]{1,8}(?P<open>{open}{0,4})(?P<value>{value}*))",
             .allow = R"((?i:true|false|stdin|prompt|ask))", .judge = Judge::FLAG},
    // docker login -p …, and the other registries' clients that copy it.
    Detector{.id = "registry-login-password", .kind = "credential", .keywords = "login",
             .pattern = R"((?:^|[ \t])-p[ \t]+(?P<open>['"]?)(?P<value>{value}+))",
             .allow = R"((?i:true|false|stdin|prompt|ask))", .judge = Judge::FLAG},
    // curl -u user:password.
    Detector{.id = "curl-user-password", .kind = "credential", .keywords = "curl",
             .pattern =
                 R"((?:^|[ \t])(?:-u|--user)(?:[ \t]+|=)(?P<open>['"]?)(?P<user>[^\s:'"]+):(?P<value>{value}*))",
             .judge = Judge::PASSWORD},
    // "the password is hunter2.", "my passphrase was: …".
    Detector{.id = "password-in-prose", .kind = "credential", .keywords = "pass",
             .pattern =
                 R"((?:^|[^A-Za-z])(?i:password|passwd|passphrase|passcode){gap}{1,8}(?:is|was):?{gap}{1,8}(?P<open>{open}{0,4})(?P<value>{value}*))",
             .judge = Judge::PASSWORD},
    // MySQL: CREATE USER … IDENTIFIED BY '…' (WITH a plugin, BY PASSWORD).
    Detector{.id = "mysql-identified-by", .kind = "credential", .keywords = "identified",
             .pattern =
                 R"((?i:identified)[ \t]+(?:(?i:with)[ \t]+[A-Za-z0-9_]+[ \t]+)?(?i:by)[ \t]+(?:(?i:password)[ \t]*\(?[ \t]*)?(?P<open>['"])(?P<value>[^'"\n]*)['"])",
             .judge = Judge::PASSWORD},
    // PostgreSQL: CREATE ROLE … WITH PASSWORD '…', ALTER USER … PASSWORD '…'.
    Detector{.id = "postgres-role-password", .kind = "credential",
             .keywords = "role user with encrypted",
             .pattern = R"((?:^|[^A-Za-z0-9_.-])(?i:password)[ \t]+(?P<open>')(?P<value>[^'\n]*)')",
             .judge = Judge::PASSWORD},
    // A .pgpass line: host:port:database:user:password.
    Detector{.id = "pgpass-line", .kind = "credential",
             .pattern =
                 R"({line_start}(?:[A-Za-z0-9_.*-]+|\[[0-9A-Fa-f:.]+\]):(?:[0-9]{1,5}|\*):[A-Za-z0-9_.*$-]+:[A-Za-z0-9_.*@$-]+:(?P<value>[^\s]+?)(?:</[a-z-]+>)*[ \t\r]*$)",
             .judge = Judge::PASSWORD},
    // .netrc: machine … login … password …, on one line or over a few.
    Detector{.id = "netrc-password", .kind = "credential", .keywords = "machine login default",
             .near = 3,
             .pattern =
                 R"((?:^|[^A-Za-z0-9_-])(?i:password)[ \t]+(?P<open>{open}{0,4})(?P<value>{value}*))",
             .judge = Judge::PASSWORD},
    // An AWS secret access key has no prefix: 40 characters of Base64, known
    // where the words near it speak of AWS or of a secret (or, by the
    // multi-line rule, an access key id stood a few lines before).
    Detector{.id = "aws-secret-access-key", .kind = "aws secret key", .keywords = "^aws secret",
             .near = 1, .pattern = R"((?P<value>[A-Za-z0-9+/=]{40,}))", .entropy = 3.8,
             .judge = Judge::AWS_SECRET, .min_length = 40},
};

}  // namespace

std::span<const Detector> detector_table() { return kRows; }

}  // namespace vorn::credential

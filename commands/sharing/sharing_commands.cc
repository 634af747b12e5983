#include "commands/sharing/sharing_commands.h"

#include "commands/account/access_token.h"
#include "index/settings.h"
#include "recall/handover/outbound_memory.h"
#include "recall/memory/project_memory.h"
#include "recall/outbound/outbound.h"

namespace vorn::commands {
namespace {

constexpr const char* kSharePath = "/functions/v1/share-memory";
constexpr int kShareSecs = 10;
constexpr size_t kMaxSecretBytes = 4096;

struct ShareRecord {
  std::string id_key;      // "share.id.<path>", a settings row
  std::string secret_key;  // "share.secret.<path>": the secret store's account, and the legacy row
};

ShareRecord record_of(std::string_view path) {
  auto [id, secret] = share_keys(path);
  return {std::move(id), std::move(secret)};
}

std::string link(const std::string& origin, const std::string& id) { return origin + "/m/" + id; }

// The project's path as stored, for a path the page was given: the page holds
// paths as the outbound gate let them out, and a publication is kept under
// the stored one.
std::string stored_path(Db& db, const std::string& given) {
  return known_project_path(db, given).value_or(given);
}

std::optional<std::string> read_secret(const CommandContext& ctx, Db& db, const ShareRecord& r) {
  if (std::optional<std::string> kept = ctx.secrets->get(r.secret_key)) return kept;
  return settings_get(db, r.secret_key);
}

void forget(const CommandContext& ctx, Db& db, const ShareRecord& r) {
  ctx.secrets->remove(r.secret_key);
  settings_delete(db, r.secret_key);
  settings_delete(db, r.id_key);
}

bool withdraw(const CommandContext& ctx, const BackendEndpoint& endpoint, const std::string& token,
              const std::string& id, const std::string& secret) {
  ordered_json body = {{"action", "unpublish"}, {"id", id}, {"secret", secret}};
  return post_to_backend(*ctx.http, endpoint, {kSharePath, token, json_dump(body), kShareSecs})
      .has_value();
}

BodyResult share_memory(const CommandArgs& args, const CommandContext& ctx) {
  BackendEndpoint endpoint = backend_endpoint(ctx.backend);
  if (!endpoint.reachable() || !endpoint.web_origin) return nullptr;
  std::optional<Db> db = ctx.index->open();
  if (!db) return nullptr;
  std::string path = stored_path(*db, args.string("path"));
  ShareRecord record = record_of(path);
  if (std::optional<std::string> id = settings_get(*db, record.id_key))
    return usable_share_id(*id) ? ordered_json(link(*endpoint.web_origin, *id)) : nullptr;
  std::optional<std::string> token = stored_access_token(ctx);
  if (!token) return nullptr;
  std::optional<ProjectMemory> memory = collect_project_memory(*db, path);
  if (!memory) return nullptr;

  // The page is public: the memory and its name go out through the outbound
  // gate, as through every other exit.
  ordered_json body = {{"markdown", outbound_project_memory(*memory)},
                       {"project", outbound_quote(memory->name)}};
  std::expected<std::string, std::string> answer =
      post_to_backend(*ctx.http, endpoint, {kSharePath, *token, json_dump(body), kShareSecs});
  if (!answer) return nullptr;
  std::optional<json> parsed = parse_json(*answer);
  if (!parsed) return nullptr;
  std::optional<std::string> id = json_string(*parsed, "id");
  std::optional<std::string> secret = json_string(*parsed, "secret");
  if (!id || !secret || !usable_share_id(*id) || secret->empty() ||
      secret->size() > kMaxSecretBytes)
    return nullptr;

  // The secret first: an id kept without it is a page nobody can take down.
  if (!ctx.secrets->set(record.secret_key, *secret)) {
    withdraw(ctx, endpoint, *token, *id, *secret);
    return nullptr;
  }
  if (!settings_set(*db, record.id_key, *id)) {
    withdraw(ctx, endpoint, *token, *id, *secret);
    ctx.secrets->remove(record.secret_key);
    return nullptr;
  }
  settings_delete(*db, record.secret_key);  // a legacy secret of an earlier publication
  return link(*endpoint.web_origin, *id);
}

BodyResult unshare_memory(const CommandArgs& args, const CommandContext& ctx) {
  BackendEndpoint endpoint = backend_endpoint(ctx.backend);
  std::optional<Db> db = ctx.index->open();
  if (!db) return false;
  ShareRecord record = record_of(stored_path(*db, args.string("path")));
  std::optional<std::string> id = settings_get(*db, record.id_key);
  std::optional<std::string> secret = read_secret(ctx, *db, record);
  if (!id || !secret) {
    // Nothing that could ever be withdrawn: forget what is left of it.
    forget(ctx, *db, record);
    return false;
  }
  std::optional<std::string> token = stored_access_token(ctx);
  if (!token || !endpoint.reachable()) return false;  // kept, for a later try
  if (!withdraw(ctx, endpoint, *token, *id, *secret)) return false;
  forget(ctx, *db, record);
  return true;
}

BodyResult memory_link(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<std::string> origin = web_origin(ctx.backend);
  if (!origin) return nullptr;
  std::optional<Db> db = ctx.index->open();
  if (!db) return nullptr;
  std::optional<std::string> id =
      settings_get(*db, record_of(stored_path(*db, args.string("path"))).id_key);
  if (!id || !usable_share_id(*id)) return nullptr;
  return link(*origin, *id);
}

}  // namespace

bool usable_share_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      return false;
  return true;
}

void register_sharing_commands(CommandTable& table) {
  table.add("share_memory", share_memory);
  table.add("unshare_memory", unshare_memory);
  table.add("memory_link", memory_link);
}

}  // namespace vorn::commands

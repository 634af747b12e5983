/*
 * Serves the application's scheme out of the asset table. Registration puts a pointer to the table
 * and the policy into a heap SchemeData that the context owns and frees through free_data. Each
 * request reaches serve, which looks its path up and hands the bytes to finish, which wraps them
 * in a response carrying the policy and fixed headers. The scheme is also marked secure,
 * CORS-enabled and display-isolated on the context's security manager.
 */
#include "shell/web_bridge/app_scheme.h"

#include <string_view>

#include "shell/app/app_config.h"

namespace vorn::shell {
namespace {

struct SchemeData {
  const AssetTable* assets;
  std::string csp;
};

void finish(WebKitURISchemeRequest* request, const SchemeData& data, int status,
            std::string_view media_type, std::string_view bytes) {
  // The stream reads the bytes in place with no destroy function, so they must outlive the
  // response: asset bytes live in the table, which outlives the context, and the 404 text is a
  // literal.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(),
                                                             static_cast<gssize>(bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  std::string type(media_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", data.csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // The response takes the headers; they replace any set before, so the
  // media type is set again after them (without its parameters).
  webkit_uri_scheme_response_set_http_headers(response, headers);
  // For "text/plain; charset=utf-8" this gives "text/plain"; a type with no ';' stays whole, since
  // find returns npos and substr then takes everything.
  std::string bare = type.substr(0, type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, bare.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const SchemeData& data = *static_cast<SchemeData*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const Asset* asset = nullptr;
  // Only the application's own origin is served; any other host of the scheme is not.
  if (uri && is_app_url(uri) && path) asset = data.assets->lookup(path[0] ? path : "/");
  if (!asset) {
    finish(request, data, 404, "text/plain; charset=utf-8", "Not found");
    return;
  }
  finish(request, data, 200, media_type_for(asset->path), asset->bytes);
}

void free_data(gpointer user_data) { delete static_cast<SchemeData*>(user_data); }

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable& assets, std::string csp) {
  std::string scheme(kAppScheme);
  // The context calls serve for each request on the scheme and frees the SchemeData with free_data
  // when it lets the scheme go.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         new SchemeData{&assets, std::move(csp)}, free_data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

}  // namespace vorn::shell

// The application's own scheme: its pages and their files served out of the
// asset table to its web views, every response with the pages' content
// security policy. Registered once on the web context the application's views
// share; the scheme is secure (the pages are a secure context), allows
// fetches among its own pages, and no page of another scheme may show or
// embed it.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/assets/asset_table.h"

namespace vorn::shell {

// `assets` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const AssetTable& assets, std::string csp);

}  // namespace vorn::shell

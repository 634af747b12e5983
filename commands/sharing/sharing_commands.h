// Publishing a project memory as a public page of the web site, and taking it
// down again: `share_memory` publishes and answers the link, `unshare_memory`
// withdraws, `memory_link` answers the link of what is still published.
//
// What is kept per project path: the id the backend gave, in the settings row
// "share.id.<path>", and the secret that withdraws it, in the secret store
// under "share.secret.<path>" (earlier versions left it in a settings row of
// that name, still read). The two are kept together or not at all:
//  - publishing while a link exists answers that link (a second publication
//    would leave the first one public with nothing to withdraw it);
//  - when the secret cannot be kept, neither is the id: the new publication
//    is withdrawn again at once (best effort) and the answer is null;
//  - the record is forgotten only when the withdraw succeeded or there was
//    nothing that could be withdrawn; a failed request or a signed-out
//    person keeps it, so the person can try again.
// Only ids of URL-safe characters are accepted from the backend. None of the
// commands rejects: failures answer null or false.
#pragma once

#include <string_view>

#include "commands/router/command_table.h"

namespace vorn::commands {

// [A-Za-z0-9_-]{1,128}: what a link may carry after "/m/".
bool usable_share_id(std::string_view id);

void register_sharing_commands(CommandTable& table);

}  // namespace vorn::commands

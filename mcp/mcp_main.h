// The entry of vorn-mcp. With no arguments (or a first argument other than
// "hook") it serves MCP on standard input and output until the input ends;
// with "hook recall" it answers one prompt-submit hook event and exits;
// "hook" with anything else exits at once. "--help" prints the usage.
#pragma once

namespace vorn {

int mcp_main(int argc, char** argv);

}  // namespace vorn

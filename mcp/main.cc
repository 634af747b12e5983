/*
 * Program entry: passes the command line to mcp_main and exits with its status.
 */
#include "mcp/mcp_main.h"

int main(int argc, char** argv) { return vorn::mcp_main(argc, argv); }

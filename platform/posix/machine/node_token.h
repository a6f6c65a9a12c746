// The {node} token of the --log, --monitor and --drop paths: one command line serves every
// node of a board ("--log=/var/log/kelvaro/node{node}.log"). The node number comes from
// --node=N, else from the drop file once it is read (0 when it names none).
#pragma once

#include <string>

namespace pc {

inline constexpr const char* kNodeToken = "{node}";

bool has_node_token(const std::string& path);
// path with every {node} replaced by the node's number.
std::string with_node(const std::string& path, int node);

}  // namespace pc

/*
 * Finds the node token in a path and puts the node's number in its place; the search resumes
 * behind each token in the original text, so inserted digits are not searched.
 */
#include "platform/posix/machine/node_token.h"

#include <cstring>

namespace pc {

bool has_node_token(const std::string& path) {
  return path.find(kNodeToken) != std::string::npos;
}

std::string with_node(const std::string& path, int node) {
  const std::string number = std::to_string(node);
  const std::size_t token = std::strlen(kNodeToken);
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = path.find(kNodeToken, from)) != std::string::npos; from = at + token)
    out += path.substr(from, at - from) + number;
  return out + path.substr(from);
}

}  // namespace pc

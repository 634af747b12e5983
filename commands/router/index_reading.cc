/*
 * Gives a watched index read its answer: the value, or a rejection naming the watch's first
 * failure.
 */
#include "commands/router/index_reading.h"

namespace vorn::commands {

std::string index_read_failure(const std::string& why) {
  return "Vorn could not read its index (" + why + ").";
}

std::expected<ordered_json, std::string> index_read_answer(const FailureWatch& watch,
                                                           ordered_json value) {
  if (watch.failed()) return std::unexpected(index_read_failure(*watch.first()));
  return value;
}

}  // namespace vorn::commands

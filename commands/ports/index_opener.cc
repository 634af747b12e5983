#include "commands/ports/index_opener.h"

#include "index/index_db.h"

namespace vorn::commands {

std::optional<Db> HomeIndex::open() { return open_index(); }

std::optional<IndexProblem> HomeIndex::problem() { return index_problem(); }

}  // namespace vorn::commands

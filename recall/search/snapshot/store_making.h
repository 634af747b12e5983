// Making the shared stores beside an index file ahead of any search, so that
// no agent's search pays for them: what the indexing and embedding passes
// run after they wrote.
//
// Thread-safe: it works on a snapshot of its own, not the process's.
#pragma once

#include <string>

namespace vorn {

// Makes the shared stores beside an index file (row_cache.h, vector_cache.h)
// where a search would otherwise make them: missing, of another file, or so
// far behind the index that a search would write them anew. What the passes
// run after they wrote, so that no agent's search pays for it. The vectors
// read for it are held in a file beside the index, not in the process's
// memory. Waits for the writes; false when a store could not be made.
bool make_search_stores(const std::string& index_file);

}  // namespace vorn

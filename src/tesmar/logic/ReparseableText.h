// Logic text that reads back to the same tree. The library's printer keeps its own layout, in
// which literals lose their quotes and numbers their digits beyond the sixth decimal; this one
// writes the same layout on one line, with literals quoted and every number in the shortest
// decimal form that reads back to the same single-precision value (the precision the parser
// keeps). A sequence container writes its expressions one per line.
#pragma once

#include <tesmar/platform/Export.h>

#include <string>

class CLogic;

namespace tesmar::logic {

// True with the text in `out`; false, with the reason in `out`, for a tree that no text reads
// back to: a number that is not a number (NaN), a literal holding a double quote, an argument
// list with a gap or fewer arguments than its keyword needs, a sequence inside an argument, or
// a node without a keyword of the language. Numbers are written as the float nearest to them,
// which is what a parsed tree holds.
TESMAR_API bool PrintReparseable(CLogic& tree, std::string& out);

} // namespace tesmar::logic

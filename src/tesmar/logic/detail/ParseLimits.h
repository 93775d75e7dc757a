// The parser's entry points with a node budget of the caller's choosing, so that the limit's
// behaviour can be tried without building millions of nodes. CLogic::ParseLogic and
// ParseResponse are these with CLogic::kMaxParseNodes. Internal: not installed.
#pragma once

#include <tesmar/logic/Logic.h>

namespace tesmar::logic {

CLogic* ParseLogicWithNodeLimit(const CStringA& text, int& pos, int& errPos, CStringA& err, int maxNodes);
CLogic* ParseResponseWithNodeLimit(const char* text, int maxNodes);

} // namespace tesmar::logic

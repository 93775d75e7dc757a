// The keyword factory. Its caller is the parser (and tools and tests that build trees by
// keyword); hosts build trees from text, so it is not part of the installed interface.
#pragma once

class CLogic;

namespace tesmar::logic {

// A new node of the class whose keyword matches exactly (case counts), or null. "Logic" is not
// a keyword.
CLogic* CreateLogicNode(const char* keyword);

} // namespace tesmar::logic

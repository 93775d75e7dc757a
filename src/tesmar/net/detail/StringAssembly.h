// A window on the servers' process-wide string assembly, for the tests of its buffer.
#pragma once

namespace tesmar::net {

// Whether a string assembly is under way.
bool StringAssemblyActive();

} // namespace tesmar::net

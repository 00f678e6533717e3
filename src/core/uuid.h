#pragma once
#include <string>

namespace brontel {

// A random version-4 UUID in its 36-character lower-case form.
std::string uuid4();

}  // namespace brontel

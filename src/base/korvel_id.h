#pragma once
// Fresh record and request ids: the microseconds since the epoch on the process clock, "-", and a
// secure random integer below 2^30. They satisfy the processors' id rule ^[a-zA-Z0-9_-]{8,100}$.

#include <string>

namespace korvel {

std::string newKorvelId();

}  // namespace korvel
